// The hook waits in the batch's own time between pagers: the next pager is asked for only once
// it has ended (or been stopped at its time limit).
#include "commands/pager_hook.h"

#include "os/child_command.h"

namespace pgm {

std::vector<std::pair<std::string, std::string>> hook_environment(const transfer_entry& e, const list_row* row) {
    std::vector<std::pair<std::string, std::string>> env;
    for (std::size_t i = 0; i < 4; ++i) env.emplace_back("PAGER_ADDRESS" + std::to_string(i + 1), e.addresses[i].number);
    env.emplace_back("PAGER_RESULT", std::string(record_text(e.result)));
    env.emplace_back("PAGER_BATCH", e.batch_id);
    env.emplace_back("PAGER_RECORD_ID", e.id == 0 ? "" : std::to_string(e.id));
    env.emplace_back("PAGER_TIME", e.time_utc);
    env.emplace_back("PAGER_PROGRAM", e.program);
    env.emplace_back("PAGER_FILE", e.file);
    if (row != nullptr) {
        env.emplace_back("PAGER_ROW", std::to_string(row->row));
        for (const auto& [name, value] : row->columns) env.emplace_back(column_variable(name), value);
    }
    return env;
}

std::optional<hook_run> run_pager_hook(const hook_options& h, const transfer_entry& e, const list_row* row,
                                       stop_query* stop) {
    const bool verified = e.verified_write();
    const std::string& command = verified ? h.on_verified : h.on_failed;
    if (command.empty()) return std::nullopt;
    const command_end end = run_shell_command(command, hook_environment(e, row), h.timeout, stop);
    return hook_run{verified ? "--on-verified" : "--on-failed", end.text(h.timeout), end.ok()};
}

}  // namespace pgm
