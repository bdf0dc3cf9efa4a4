// The handlers only write one flag; everything else happens on the main path once it looks.
#include "os/stop_signals.h"

#include <cstring>

namespace pgm {

namespace {

volatile sig_atomic_t stop_signo = 0;

// The first signal wins: it is the one the exit code reports.
extern "C" void note_stop(int signo) {
    if (stop_signo == 0) stop_signo = signo;
}

}  // namespace

stop_signals::stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
    sigaction(SIGHUP, &sa, &old_hup_);
    sigaction(SIGQUIT, &sa, &old_quit_);
    sigaction(SIGPIPE, &sa, &old_pipe_);
}

stop_signals::~stop_signals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGHUP, &old_hup_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
}

int stop_signals::pending() { return stop_signo; }

void stop_signals::request(int signo) {
    if (stop_signo == 0) stop_signo = signo;
}

std::string stop_signals::name(int signo) {
    const char* abbrev = sigabbrev_np(signo);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(signo);
}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace pgm
