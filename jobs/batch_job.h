// The batch: pager after pager from one file, each transfer recorded. It talks to the pager as the
// pager jobs do and to the record as the record jobs do.
#pragma once

#include <string>

#include "commands/batch.h"
#include "sim/sim_bench.h"
#include "jobs/pager_jobs.h"

namespace pgm {

// A batch id that no other run shares: the start time and the process.
std::string new_batch_id();

// --batch FILE: loads it, checks it as --write-file does, and runs the batch. A stop (t.stop:
// Ctrl-C and the other signals) ends a transfer at its safe point and the batch after it, giving
// stopped_code; a bench that has no pager left ends it as well. `force`: a file that looks like
// another program's is taken all the same.
// What --batch is asked for beside FILE: a job list (--list ORDER.csv) and a dry run.
struct batch_request {
    std::string list;      // empty: the addresses step from FILE
    bool dry_run = false;  // show what would be written; write, claim and record nothing
};

int batch_mode(const cli_target& t, batch_options o, bool autocorrect, sim_bench* bench = nullptr,
               const batch_request& asked = {}, bool force = false);

}  // namespace pgm
