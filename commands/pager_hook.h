// The command an operator has run after each pager's result is recorded (print a label, light a
// lamp): the pager's facts go to it in the environment only, never into the command's text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/job_list.h"
#include "os/stop_signals.h"
#include "record/transfer_record.h"

namespace pgm {

struct hook_options {
    std::string on_verified, on_failed;  // empty: none
    std::chrono::milliseconds timeout{30'000};
    bool required = false;  // a hook that fails stops the batch
};

// PAGER_ADDRESS1..4, PAGER_RESULT, PAGER_BATCH, PAGER_RECORD_ID, PAGER_TIME, PAGER_PROGRAM,
// PAGER_FILE, and with a list PAGER_ROW and PAGER_COL_<NAME> for each of the row's own columns.
std::vector<std::pair<std::string, std::string>> hook_environment(const transfer_entry& e, const list_row* row);

struct hook_run {
    std::string option;  // "--on-verified"
    std::string ended;   // "exit 0", "timed out after 30 s (stopped)", "stopped with the program"
    bool ok = false;
};

// Runs the hook that goes with entry `e`'s result, if one was given: --on-verified for a verified
// write, --on-failed for any other end. Nothing when there is none for it.
std::optional<hook_run> run_pager_hook(const hook_options& h, const transfer_entry& e, const list_row* row,
                                       stop_query* stop = nullptr);

}  // namespace pgm
