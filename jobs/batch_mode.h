// The station's command-line modes: a batch of pagers from one file, and the record of transfers
// (where it is kept, its export, the search by address).
#pragma once

#include <memory>
#include <string>

#include "commands/batch.h"
#include "commands/transfer_log.h"
#include "sim/sim_bench.h"
#include "record/transfer_record.h"
#include "jobs/cli_modes.h"

namespace pgm {

struct record_options {
    std::string path;     // --log; empty: the default place
    bool off = false;     // --no-log
};

// Opens the record the options name into `ctx` (store, or `opened` failed when it cannot be opened);
// returns the store's owner. Nothing with --no-log.
std::unique_ptr<transfer_record> open_record(const record_options& o, record_context& ctx);

// A batch id that no other run shares: the start time and the process.
std::string new_batch_id();

// --batch FILE: loads it, checks it as --write-file does, and runs the batch. A stop (t.stop:
// Ctrl-C and the other signals) ends a transfer at its safe point and the batch after it, giving
// stopped_code; a bench that has no pager left ends it as well.
int batch_mode(const cli_target& t, batch_options o, bool autocorrect, sim_bench* bench = nullptr);

// --log-export csv|json: the whole record on stdout.
int log_export_mode(const record_options& o, const std::string& format);
// --log-find ADDRESS: every transfer that had the address, as a table.
int log_find_mode(const record_options& o, const std::string& address);

}  // namespace pgm
