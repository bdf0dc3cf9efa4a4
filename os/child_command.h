// A shell command run for the program and waited for with a time limit: in a process group of
// its own (so a time-out ends all it started, and the terminal's Ctrl-C reaches only the program),
// its input from /dev/null, its output on the program's stderr.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "os/stop_signals.h"

namespace pgm {

struct command_end {
    enum class how { exited, signalled, timed_out, stopped, not_started } ended = how::not_started;
    int code = 0;          // the exit code, or the signal
    std::string why;       // not_started: why
    bool ok() const { return ended == how::exited && code == 0; }
    // "exit 0", "exit 3", "signal 9", "timed out after 30 s (stopped)", "stopped with the program",
    // "not started: ..."
    std::string text(std::chrono::milliseconds limit) const;
};

// Runs `/bin/sh -c command` with the program's environment plus `env` (name, value; values are
// passed as they are, never put into the command's text) and waits up to `limit`. On time-out the
// whole group gets SIGTERM, and SIGKILL a second later when anything of it is left; so it does
// when `stop` asks the program to stop meanwhile (the terminal's Ctrl-C does not reach the group).
command_end run_shell_command(const std::string& command, const std::vector<std::pair<std::string, std::string>>& env,
                              std::chrono::milliseconds limit, stop_query* stop = nullptr);

}  // namespace pgm
