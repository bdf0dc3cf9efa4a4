// The station's record of transfers as the commands use it: entries made from the programmer's
// state, entries that could not be stored kept for the end of the run, and the check that a
// private address is not given to a second pager.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/transfer_record.h"
#include "state/programmer.h"

namespace pgm {

struct record_context {
    transfer_record* store = nullptr;  // nullptr: no record is kept (--no-log)
    std::string port, login, station, batch_id, file;
    outcome opened;  // a failure: why the store is missing although a record was asked for
    std::vector<transfer_entry> unrecorded;  // entries the store did not take, oldest first
    std::vector<std::string> problems;       // what went wrong with them, once each
    std::int64_t claim = 0;                  // the open claim of the write under way, or 0
    std::vector<std::string> not_started;    // full-screen writes the record kept from starting: why
    // After a claim that a shared record refused: the live entry that holds the address.
    std::optional<address_taken> taken;
    // The job list's row of the pager under way (0: none) and its own columns as JSON, for its entry.
    std::int64_t list_row = 0;
    std::string list_columns;
};

// The entry for a transfer that just ended on `p`: the written stores and the configuration for a
// write, the stores read and their decoded configuration for a read.
transfer_entry make_entry(const programmer& p, const record_context& c, const transfer_report& r);

// Claims the write about to start on `p` (its stores encoded): the entry, its result unknown, is
// committed before this returns, and the write's end goes into it (record_transfer). Nothing
// without a record (--no-log); a failure when a record was asked for and the claim is not stored:
// the write must not start then. On a record that decides claims itself (a shared server) the
// claim is refused when another live entry holds one of the addresses, `terms` saying which
// verified writes may give theirs up; c.taken then names the holder.
outcome claim_write(record_context& c, const programmer& p, record_operation operation, claim_terms terms = {});

// Stores the entry: into the open claim when there is one, else as a new entry. When a record was
// asked for and the store cannot take it, the entry is kept in `unrecorded` (with the claim's id)
// and the failure is returned.
outcome record_transfer(record_context& c, transfer_entry e);

// The listeners of a programmer's transfers: before each write the guard against an open claim
// and the claim (a write either refuses is kept in `not_started`), after each transfer its entry,
// keeping what fails.
void record_every_transfer(programmer& p, record_context& c);

// What the operator must be told at the end of a run about entries that were not stored: the
// problems, then each entry as one line of JSON; and the writes that were not started, and why.
// Empty when everything was stored and started.
std::string unrecorded_report(const record_context& c);

// Why the record says an active private address (address 1 always) may not go to the next pager.
enum class address_hold {
    used,           // an earlier write outside this batch file put it into a pager that verified
    unknown_claim,  // a write claimed it and its end was never recorded: its pager may hold it
    own_earlier,    // an earlier run of this batch file wrote it to a pager that verified
};
struct address_reuse {
    address_hold hold = address_hold::used;
    std::string number;
    transfer_entry earlier;
};
struct reuse_rules {
    bool used_allowed = false;  // --allow-reuse: `used` is no reason
    // A clone run: the batch file's own pagers, of any run, hold the same addresses by design.
    bool repeats = false;
};
// The first address of `cfg` the record holds, `used` before `unknown_claim` before `own_earlier`,
// or nothing (always nothing without a store). The batch's own pagers of this run (batch_id) never
// count; `own_earlier` only for a batch (c.batch_id set, c.file its file). A failure when the record
// cannot be read.
result<std::optional<address_reuse>> find_address_reuse(record_context& c, const PagerConfig& cfg,
                                                        reuse_rules rules = {});
// A claim's refusal as the guard names it: the holder an open claim, an earlier pager of this
// batch file, or a pager that verified.
address_reuse reuse_of(const record_context& c, const address_taken& t);
// "address 2004000 was already written to a pager that verified: 2026-..., file X, batch Y (record
// entry 3)", or for an open claim what it is and how to free it.
std::string describe(const address_reuse& r);
// The line a batch gives an address it steps past: "2004001: the pager of the interrupted run may
// hold it; check it with --verify".
std::string skipped_line(const record_context& c, const address_reuse& r);

// The name a file is recorded under: absolute, so that every run of a batch file finds its own
// pagers and an entry says which file it was wherever the job ran.
std::string recorded_file_name(const std::string& file);

// An address's seven digits as the configuration holds them.
std::string number_of(const Structaddr& a);

// The four addresses as "2004000, 2004008, ..." (seven digits each).
std::string address_list(const PagerConfig& cfg);

}  // namespace pgm
