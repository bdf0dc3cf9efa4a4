// The command-line jobs, one row each, by what they talk to. The refusals of options beside a job,
// the one-job-at-a-time rule, the help that names jobs and run_program read this table; without a
// job the program runs the full screen.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/batch.h"
#include "jobs/pager_jobs.h"
#include "profiles/variant_profile.h"
#include "sim/sim_bench.h"
#include "shell/cli_options.h"

namespace pgm {

enum class job_partner {
    files,   // configuration files only
    record,  // the record of transfers
    pager,   // a pager on the port (the batch also keeps the record)
};

// What a job runs with: the pager jobs get the target and, on a simulated bench, the bench.
struct job_call {
    const VariantProfile& prof;
    const options& o;
    const cli_target* target = nullptr;
    sim_bench* bench = nullptr;
    supply_outlook* outlook = nullptr;  // for a batch's waits; see port_setup
};

struct job {
    std::string_view option = {};  // "--show"
    job_partner talks_to = job_partner::files;
    bool writes = false;           // --fast speeds up its writes
    bool corrects_drops = false;   // --autocorrect goes with it
    bool takes_pagers = false;     // takes pager after pager: --port sim-bench:DIR goes with it
    bool forced = false;           // --force lets it take a file it would refuse
    // A job's exit code when the run fails beside the job's own verdict (a record that cannot take
    // the entry, an output that cannot be closed, standard output that cannot be written).
    int failed_code = 1;
    // The file its transfers are recorded with; nullptr: a pager job that records nothing.
    const std::string options::*recorded_file = nullptr;
    bool (*asked)(const options& o) = nullptr;  // its option's value is there
    int (*run)(const job_call& c) = nullptr;
};

std::span<const job> jobs();

// The job whose option carries a value, or nullptr.
const job* asked_job(const options& o);

// "--write-file, --read-file, ...": the jobs --force goes with.
std::string forced_jobs();

// "--write-file or --batch": the jobs --autocorrect goes with.
std::string autocorrect_jobs();

// "--batch": the jobs --port sim-bench:DIR goes with.
std::string pager_taking_jobs();

}  // namespace pgm
