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
    std::string port, login, batch_id, file;
    outcome opened;  // a failure: why the store is missing although a record was asked for
    std::vector<transfer_entry> unrecorded;  // entries the store did not take, oldest first
    std::vector<std::string> problems;       // what went wrong with them, once each
};

// The entry for a transfer that just ended on `p`: the written stores and the configuration for a
// write, the stores read and their decoded configuration for a read.
transfer_entry make_entry(const programmer& p, const record_context& c, const transfer_report& r);

// Stores the entry. When a record was asked for and the store cannot take it, the entry is kept in
// `unrecorded` and the failure is returned.
outcome record_transfer(record_context& c, transfer_entry e);

// The listener a programmer calls after each transfer: records it, keeping what fails.
void record_every_transfer(programmer& p, record_context& c);

// What the operator must be told at the end of a run about entries that were not stored: the
// problems, then each entry as one line of JSON. Empty when everything was stored.
std::string unrecorded_report(const record_context& c);

// An active private address (address 1 always) that an earlier write outside this batch already
// put into a pager that verified.
struct address_reuse {
    std::string number;
    transfer_entry earlier;
};
// The first such address, or nothing (always nothing without a store); a failure when the record
// cannot be read.
result<std::optional<address_reuse>> find_address_reuse(record_context& c, const PagerConfig& cfg);
// "address 1 2004000 was written and verified before: 2026-... file X, batch Y".
std::string describe(const address_reuse& r);

// An address's seven digits as the configuration holds them.
std::string number_of(const Structaddr& a);

// The four addresses as "2004000, 2004008, ..." (seven digits each).
std::string address_list(const PagerConfig& cfg);

}  // namespace pgm
