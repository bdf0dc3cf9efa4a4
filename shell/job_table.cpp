// The order of the rows is the order the one-job-at-a-time refusal names two jobs in.
#include "shell/job_table.h"

#include <vector>

#include "jobs/batch_job.h"
#include "jobs/file_jobs.h"
#include "jobs/record_jobs.h"
#include "shell/word_list.h"

namespace pgm {

namespace {

using p = job_partner;

const job table[] = {
    {"--show", p::files, false, false, 1, nullptr, [](const options& o) { return !o.show.empty(); },
     [](const job_call& c) { return show_mode(c.prof, c.o.show, c.o.json); }},
    {"--write-file", p::pager, true, true, 1, &options::write_file,
     [](const options& o) { return !o.write_file.empty(); },
     [](const job_call& c) { return write_file_mode(*c.target, c.o.write_file, c.o.autocorrect); }},
    {"--read-file", p::pager, false, false, 1, &options::read_file, [](const options& o) { return !o.read_file.empty(); },
     [](const job_call& c) { return read_file_mode(*c.target, c.o.read_file); }},
    {"--port-test", p::pager, false, false, 1, nullptr, [](const options& o) { return o.port_test; },
     [](const job_call& c) { return port_test_mode(*c.target, 1000); }},
    // --verify: 1 means "differences", so a failed run gives 2.
    {"--verify", p::pager, false, false, 2, &options::verify, [](const options& o) { return !o.verify.empty(); },
     [](const job_call& c) { return verify_mode(*c.target, c.o.verify); }},
    {"--diff", p::files, false, false, 1, nullptr, [](const options& o) { return !o.diff.empty(); },
     [](const job_call& c) { return diff_mode(c.prof, c.o.diff[0], c.o.diff[1]); }},
    {"--export", p::files, false, false, 1, nullptr, [](const options& o) { return !o.export_files.empty(); },
     [](const job_call& c) { return export_mode(c.prof, c.o.export_files[0], c.o.export_files[1]); }},
    {"--import", p::files, false, false, 1, nullptr, [](const options& o) { return !o.import_files.empty(); },
     [](const job_call& c) { return import_mode(c.prof, c.o.import_files[0], c.o.import_files[1], c.o.strict); }},
    {"--batch", p::pager, true, true, 1, &options::batch, [](const options& o) { return !o.batch.empty(); },
     [](const job_call& c) {
         return batch_mode(*c.target, {c.o.batch, c.o.count, c.o.allow_reuse}, c.o.autocorrect, c.bench);
     }},
    {"--log-export", p::record, false, false, 1, nullptr, [](const options& o) { return !o.log_export.empty(); },
     [](const job_call& c) { return log_export_mode(c.o.record, c.o.log_export); }},
    {"--log-find", p::record, false, false, 1, nullptr, [](const options& o) { return !o.log_find.empty(); },
     [](const job_call& c) { return log_find_mode(c.o.record, c.o.log_find); }},
};

}  // namespace

std::span<const job> jobs() { return table; }

const job* asked_job(const options& o) {
    for (const job& j : table)
        if (j.asked(o)) return &j;
    return nullptr;
}

std::string autocorrect_jobs() {
    std::vector<std::string_view> names;
    for (const job& j : table)
        if (j.corrects_drops) names.push_back(j.option);
    return word_list(names, " or ");
}

}  // namespace pgm
