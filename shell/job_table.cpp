// The order of the rows is the order the one-job-at-a-time refusal names two jobs in.
#include "shell/job_table.h"

#include <chrono>
#include <vector>

#include "jobs/batch_job.h"
#include "jobs/file_jobs.h"
#include "jobs/record_jobs.h"
#include "shell/word_list.h"

namespace pgm {

namespace {

using p = job_partner;

// Shared by the --log-export, --log-find and --log-summary rows, so the three narrow the record by
// the same limits; --log-claims and --log-release take no filter. The strings go on as given,
// without a check here, and an option left out arrives as an empty string.
record_filter filter_of(const options& o) { return {.since = o.since, .until = o.until, .batch_id = o.batch_id}; }

// A field a row leaves out takes its default from job: --list-ports names no partner, so it counts
// as files, and its failed_code is 1. asked and run default to nullptr and asked_job calls asked
// without a test, so a new row must set both. The fields must stand in the order job declares
// them. Rows with p::pager dereference c.target, so the caller has to fill it in before run.
const job table[] = {
    {.option = "--show",
     .talks_to = p::files,
     .asked = [](const options& o) { return !o.show.empty(); },
     .run = [](const job_call& c) { return show_mode(c.prof, c.o.show, c.o.json); }},
    {.option = "--write-file",
     .talks_to = p::pager,
     .writes = true,
     .corrects_drops = true,
     .forced = true,
     .recorded_file = &options::write_file,
     .asked = [](const options& o) { return !o.write_file.empty(); },
     .run = [](const job_call& c) { return write_file_mode(*c.target, c.o.write_file, c.o.autocorrect, c.o.force); }},
    {.option = "--read-file",
     .talks_to = p::pager,
     .recorded_file = &options::read_file,
     .asked = [](const options& o) { return !o.read_file.empty(); },
     .run = [](const job_call& c) { return read_file_mode(*c.target, c.o.read_file); }},
    {.option = "--port-test",
     .talks_to = p::pager,
     .asked = [](const options& o) { return o.port_test; },
     .run = [](const job_call& c) { return port_test_mode(*c.target, 1000); }},
    {.option = "--list-ports",
     .asked = [](const options& o) { return o.list_ports; },
     .run = [](const job_call&) { return list_ports_mode(); }},
    // 1 means "differences" here, so a run that fails gives 2.
    {.option = "--verify",
     .talks_to = p::pager,
     .failed_code = 2,
     .recorded_file = &options::verify,
     .asked = [](const options& o) { return !o.verify.empty(); },
     .run = [](const job_call& c) { return verify_mode(*c.target, c.o.verify); }},
    // 1 means "differences" here too.
    {.option = "--diff",
     .talks_to = p::files,
     .failed_code = 2,
     .asked = [](const options& o) { return !o.diff.empty(); },
     .run = [](const job_call& c) { return diff_mode(c.prof, c.o.diff[0], c.o.diff[1]); }},
    {.option = "--export",
     .talks_to = p::files,
     .forced = true,
     .asked = [](const options& o) { return !o.export_files.empty(); },
     .run = [](const job_call& c) { return export_mode(c.prof, c.o.export_files[0], c.o.export_files[1], c.o.force); }},
    {.option = "--import",
     .talks_to = p::files,
     .forced = true,
     .asked = [](const options& o) { return !o.import_files.empty(); },
     .run = [](const job_call& c) {
         // asked only shows that the list is not empty, yet [0] and [1] are both read, so it must
         // hold two names by the time run is called. The --diff and --export rows rest on the same
         // rule.
         return import_mode(c.prof, c.o.import_files[0], c.o.import_files[1], c.o.strict, c.o.force);
     }},
    {.option = "--batch",
     .talks_to = p::pager,
     .writes = true,
     .corrects_drops = true,
     .takes_pagers = true,
     .forced = true,
     .recorded_file = &options::batch,
     .asked = [](const options& o) { return !o.batch.empty(); },
     .run = [](const job_call& c) {
         // Only this row passes on c.bench and c.outlook, and either can be nullptr. The hook
         // timeout is a bare number in the options and becomes seconds here: the default 30 gives
         // 30 s.
         return batch_mode(*c.target,
                           {.file = c.o.batch,
                            .count = c.o.count,
                            .allow_reuse = c.o.allow_reuse,
                            .outlook = c.outlook,
                            .hooks = {.on_verified = c.o.on_verified,
                                      .on_failed = c.o.on_failed,
                                      .timeout = std::chrono::seconds(c.o.hook_timeout),
                                      .required = c.o.hook_required}},
                           c.o.autocorrect, c.bench, {.list = c.o.list, .dry_run = c.o.dry_run}, c.o.force);
     }},
    {.option = "--log-export",
     .talks_to = p::record,
     .asked = [](const options& o) { return !o.log_export.empty(); },
     .run = [](const job_call& c) { return log_export_mode(c.o.record, c.o.log_export, filter_of(c.o)); }},
    {.option = "--log-find",
     .talks_to = p::record,
     .asked = [](const options& o) { return !o.log_find.empty(); },
     .run = [](const job_call& c) { return log_find_mode(c.o.record, c.o.log_find, filter_of(c.o)); }},
    {.option = "--log-summary",
     .talks_to = p::record,
     .asked = [](const options& o) { return o.log_summary; },
     .run = [](const job_call& c) { return log_summary_mode(c.o.record, filter_of(c.o)); }},
    {.option = "--log-claims",
     .talks_to = p::record,
     .asked = [](const options& o) { return o.log_claims; },
     .run = [](const job_call& c) { return log_claims_mode(c.o.record); }},
    {.option = "--log-release",
     .talks_to = p::record,
     .asked = [](const options& o) { return !o.log_release.empty(); },
     .run = [](const job_call& c) { return log_release_mode(c.o.record, c.o.log_release); }},
};

}  // namespace

// The span looks into the static table, so it and pointers to its rows stay valid for the whole
// run.
std::span<const job> jobs() { return table; }

// The first matching row wins and the search stops there: with both --show and --verify given, the
// result is the --show row. A second job therefore goes unnoticed here; finding one takes a walk
// over jobs().
const job* asked_job(const options& o) {
    for (const job& j : table)
        if (j.asked(o)) return &j;
    return nullptr;
}

// Built from the forced flags, so a row that gains or loses the flag changes the text with it. As
// the table stands, the names collected are --write-file, --export, --import and --batch, in row
// order.
std::string forced_jobs() {
    std::vector<std::string_view> names;
    // The views point at the rows' string literals, so nothing is copied until the words are
    // joined.
    for (const job& j : table)
        if (j.forced) names.push_back(j.option);
    return word_list(names, ", ");
}

// Reads corrects_drops, not writes. The same two rows set both today, but a new writing job is
// named here only if it sets corrects_drops as well.
std::string autocorrect_jobs() {
    std::vector<std::string_view> names;
    for (const job& j : table)
        if (j.corrects_drops) names.push_back(j.option);
    return word_list(names, " or ");
}

// One row sets takes_pagers at present, so the separator matters only once a second one does.
std::string pager_taking_jobs() {
    std::vector<std::string_view> names;
    for (const job& j : table)
        if (j.takes_pagers) names.push_back(j.option);
    return word_list(names, " or ");
}

}  // namespace pgm
