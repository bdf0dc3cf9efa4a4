// fork and exec by hand: posix_spawn cannot give the child /dev/null as stdin and its own group
// while the parent ignores SIGPIPE, without the same steps.
#include "os/child_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Runs one shell command as a child process and reports how it ended. The environment and argument
// vectors are built first, then the child sets up its group, signals and streams and execs the
// shell, while the parent polls for its end, the time limit or a stop request. The outcome is
// collected in a command_end, which starts as not_started and can word itself for a message.
extern char** environ;

namespace pgm {

std::string command_end::text(std::chrono::milliseconds limit) const {
    switch (ended) {
    case how::exited: return "exit " + std::to_string(code);
    case how::signalled: return "signal " + std::to_string(code);
    case how::timed_out: {
        const auto ms = limit.count();
        // Whole seconds are shown as such: 30000 gives "30 s", while 1500 stays "1500 ms".
        const std::string t = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
        return "timed out after " + t + " (stopped)";
    }
    case how::stopped: return "stopped with the program";
    case how::not_started: break;
    }
    return "not started: " + why;
}

namespace {

// The environment the child gets, built before the fork: after it only async-signal-safe calls.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view kv(*e);
        // An entry without '=' counts as a name in full, since substr takes npos as "to the end".
        const std::string_view name = kv.substr(0, kv.find('='));
        bool replaced = false;
        for (const auto& [n, v] : env) replaced = replaced || n == name;
        // Inherited entries that env overrides are dropped, so the child doesn't see two values
        // for one name.
        if (!replaced) out.emplace_back(kv);
    }
    for (const auto& [n, v] : env) out.push_back(n + "=" + v);
    return out;
}

// Whether any process of group `pgid` is left (a zombie child of ours counts until reaped).
bool group_alive(pid_t pgid) { return ::kill(-pgid, 0) == 0 || errno == EPERM; }

}  // namespace

command_end run_shell_command(const std::string& command, const std::vector<std::pair<std::string, std::string>>& env,
                              std::chrono::milliseconds limit, stop_query* stop) {
    command_end end;
    std::vector<std::string> strings = child_environment(env);
    std::vector<char*> envp;
    // The pointers lead into strings, which must not grow or change from here until the exec.
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string sh = "sh", c = "-c", cmd = command;
    char* argv[] = {sh.data(), c.data(), cmd.data(), nullptr};
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in < 0) {
        end.why = std::string("/dev/null: ") + std::strerror(errno);
        return end;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        end.why = std::string("fork: ") + std::strerror(errno);
        ::close(null_in);
        return end;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // A blocked-signal mask survives exec; without clearing it the command could start deaf to
        // SIGTERM.
        sigset_t all;
        ::sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        // Ignored signals stay ignored across exec too, so a parent that ignores SIGPIPE would
        // pass that on to the command.
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
        ::dup2(null_in, 0);
        ::dup2(2, 1);
        ::execve("/bin/sh", argv, envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // as the child does: whichever runs first
    ::close(null_in);
    // The steady clock keeps the limit true when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        // An interrupted waitpid is no failure: the pass goes on to the stop and time checks and
        // polls again.
        if (w < 0 && errno != EINTR) {
            end.why = std::string("waitpid: ") + std::strerror(errno);
            return end;
        }
        // Read once per pass and kept, so the result names the stop even when the limit has run
        // out as well.
        const bool stopping = stop != nullptr && stop->stop_requested();
        if (stopping || std::chrono::steady_clock::now() >= until) {
            ::kill(-pid, SIGTERM);
            // The grace period ends early once the shell has been reaped; other members of the
            // group may still be running then.
            const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < grace)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (group_alive(pid)) ::kill(-pid, SIGKILL);
            // Reaps the shell if the grace loop has not; if it has, waitpid fails with ECHILD and
            // the loop ends at once.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            end.ended = stopping ? command_end::how::stopped : command_end::how::timed_out;
            return end;
        }
        // Sets the polling step: an end, a stop or the limit is noticed about 5 ms late at worst,
        // plus scheduling.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The shell ended; what it left running in its group is not waited for.
    if (WIFEXITED(status)) {
        end.ended = command_end::how::exited;
        // 127 also comes from the child's own _exit when the exec fails, so it looks the same as
        // the shell's "command not found".
        end.code = WEXITSTATUS(status);
    } else {
        end.ended = command_end::how::signalled;
        // Tells of the shell's own death by a signal; a command that dies inside a surviving shell
        // shows up as an exit code instead.
        end.code = WTERMSIG(status);
    }
    return end;
}

}  // namespace pgm
