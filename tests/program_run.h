// The real programs as their users start them: with output to files, or on a pseudo-terminal
// that the test reads, types into, signals and may take away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pgm::test {

using namespace std::chrono_literals;

// Polls `done` every `every` for up to `limit`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s,
                       std::chrono::milliseconds every = 10ms) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}

struct run_result {
    int code;         // the exit code; -1 if the command did not exit (or could not be started)
    std::string out;  // stdout and stderr together
};

// Runs a shell command with stdin from /dev/null.
inline run_result run(const std::string& command) {
    FILE* f = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (f == nullptr) return {-1, ""};
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
    const int status = ::pclose(f);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// The exit code, or 1000 + the signal that killed it; -1 when it has not ended within `limit`.
inline int wait_for_exit(pid_t pid, std::chrono::milliseconds limit = 30s) {
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Starts `args` with stdin from /dev/null and stdout, stderr into the named files.
inline pid_t spawn(std::vector<std::string> args, const std::string& out, const std::string& err) {
    auto argv = argv_of(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) ::_exit(125);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// A program on the slave side of an 80 x 25 pseudo-terminal (TERM=xterm). As its controlling
// terminal the pty behaves as an ordinary terminal window; without, closing it sends no SIGHUP.
class pty_program {
public:
    enum class control { controlling, not_controlling };
    pty_program(std::vector<std::string> args, control c = control::controlling) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
        auto argv = argv_of(args);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::close(master_);
            int tty = slave_;
            if (c == control::controlling) {
                ::ioctl(tty, TIOCSCTTY, 0);
            } else {
                // Opened again with O_NOCTTY: the program has the terminal but does not own it.
                tty = ::open(::ttyname(slave_), O_RDWR | O_NOCTTY);
                if (tty < 0) ::_exit(125);
                ::close(slave_);
            }
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            if (tty > 2) ::close(tty);
            ::setenv("TERM", "xterm", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        reader_ = std::thread([this] { read_all(); });
    }
    ~pty_program() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        close_terminal();
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) ::close(slave_);
    }
    pty_program(const pty_program&) = delete;
    pty_program& operator=(const pty_program&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() {
        std::lock_guard lock(m_);
        return out_;
    }
    bool shows(const std::string& text) { return output().find(text) != std::string::npos; }
    void type(const std::string& bytes) {
        if (master_ >= 0) (void)!::write(master_, bytes.data(), bytes.size());
    }
    // The terminal goes away, as when its window is closed.
    void close_terminal() {
        std::lock_guard lock(close_m_);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    int wait_exit(std::chrono::milliseconds limit = 30s) {
        const int rc = wait_for_exit(pid_, limit);
        ended_ = rc != -1;
        return rc;
    }
    // The terminal's settings as the program left them.
    termios settings() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

private:
    // Holds the lock while it reads, so the terminal is never closed under a read.
    void read_all() {
        for (;;) {
            std::unique_lock lock(close_m_);
            if (master_ < 0) return;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                lock.unlock();
                std::this_thread::sleep_for(1ms);  // a chance for close_terminal
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            lock.unlock();
            if (n <= 0) {
                if (ended_) return;
                std::this_thread::sleep_for(10ms);  // EIO between the program's end and ours
                continue;
            }
            std::lock_guard out_lock(m_);
            out_.append(buf, static_cast<std::size_t>(n));
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    std::atomic<bool> ended_ = false;
    std::mutex m_, close_m_;
    std::string out_;
    std::thread reader_;
};

}  // namespace pgm::test
