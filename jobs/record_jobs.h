// The jobs on the record of transfers: where it is kept, its export, the search by address, the
// open claims and their release by hand.
#pragma once

#include <memory>
#include <string>

#include "commands/transfer_log.h"
#include "record/transfer_record.h"

namespace pgm {

struct record_options {
    std::string path;     // --log; empty: the default place
    bool off = false;     // --no-log
};

// Which entries a listing job takes: --since and --until as the operator typed them (local time;
// empty: no limit) and --batch-id.
struct record_filter {
    std::string since, until, batch_id;
};

// What a job does with the record: only a transfer may bring a record into being; a dry run looks
// at one that is there and is content with none.
enum class record_use { transfers, reads_only, looks_if_there };

// Opens the record the options name into `ctx` (store, or `opened` failed when it cannot be opened);
// returns the store's owner. Nothing with --no-log. Only the default place is created with its
// folders: an explicit --log must be in a folder that exists, and a name that keeps no file
// (":memory:", "file:...") is refused. A job that only reads never creates a record; with
// looks_if_there a record that is not there yet is left so: no store and no failure.
std::unique_ptr<transfer_record> open_record(const record_options& o, record_context& ctx,
                                             record_use use = record_use::transfers);

// --log-export csv|json: the whole record on stdout.
int log_export_mode(const record_options& o, const std::string& format, const record_filter& f = {});
// --log-find ADDRESS: every transfer that had the address, as a table.
int log_find_mode(const record_options& o, const std::string& address, const record_filter& f = {});
// --log-summary: per program and operator the pagers ok, failed and interrupted, the private
// address ranges written and the batches, over the entries the filter takes.
int log_summary_mode(const record_options& o, const record_filter& f);
// --log-claims: the writes whose end the record never learned (open claims), as a table.
int log_claims_mode(const record_options& o);
// --log-release ADDRESS: frees the open claims that hold the address, after the operator checked
// the pager; each freed claim is listed.
int log_release_mode(const record_options& o, const std::string& address);

}  // namespace pgm
