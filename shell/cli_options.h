// The command line: every option in one table (parse_options), the help text's closing part, and
// the refusal of options which would do nothing in the job asked for.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "jobs/record_jobs.h"
#include "profiles/variant_profile.h"
#include "shell/port_setup.h"

namespace pgm {

struct job;

struct options {
    std::vector<std::string> arguments;
    port_options ports;
    bool fast = false;
    std::string show, write_file, read_file;
    bool json = false, autocorrect = false, port_test = false, list_ports = false;
    bool mode_5001 = false;  // the first argument is "5001", in any case
    std::string batch;
    unsigned count = 0;
    bool allow_reuse = false;
    std::string list;
    bool dry_run = false;
    std::string on_verified, on_failed;
    unsigned hook_timeout = 30;
    bool hook_required = false;
    record_options record;
    std::string log_export, log_find, log_release;
    bool log_claims = false, log_summary = false;
    std::string since, until, batch_id;
    std::string verify;
    std::vector<std::string> diff, export_files, import_files;
    bool strict = false;
    bool force = false;  // take another program's file, replace an output of another kind
    const job* chosen = nullptr;  // the job asked for; nullptr: the full screen
};

// The options of the command line; an exit code instead when they are wrong or asked for help.
std::variant<options, int> parse_options(const VariantProfile& prof, int argc, char** argv);

}  // namespace pgm
