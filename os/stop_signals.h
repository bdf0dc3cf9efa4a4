// Stopping a transfer from outside: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE (stderr or stdout
// read by a pipe that closed) and the loss of the terminal only note that a stop is wanted. The protocols ask at their safe points and end the transfer there,
// so the pager is never left in the middle of a page or a frame.
#pragma once

#include <signal.h>

#include <string>

namespace pgm {

// What the protocols ask between pages, bytes and frames. True once the transfer is to end.
class stop_query {
public:
    virtual bool stop_requested() = 0;

protected:
    ~stop_query() = default;
};

// Installs handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE that only record the signal (no SA_RESTART,
// so a blocking read returns at once); the handlers found are put back by the destructor.
// Guards may nest: the record is one per process, as signals are.
class stop_signals final : public stop_query {
public:
    stop_signals();
    ~stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

    bool stop_requested() override { return pending() != 0; }

    // The first signal that asked for a stop, or 0.
    static int pending();
    // A stop for a reason that is no signal, recorded as `signo` (the terminal gone: SIGHUP).
    static void request(int signo);
    // "SIGTERM", for messages.
    static std::string name(int signo);

private:
    struct sigaction old_int_ {}, old_term_ {}, old_hup_ {}, old_quit_ {}, old_pipe_ {};
};

// From here on a write to a pipe that nobody reads fails with EPIPE instead of ending the
// process, so that a program whose output was cut short (`| head -1`) still ends its work in order.
void ignore_broken_pipe();

}  // namespace pgm
