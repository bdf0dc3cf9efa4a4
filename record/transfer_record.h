// The durable record of pager transfers, behind one small interface: a local SQLite file, or a
// PostgreSQL server that several stations share. One entry per transfer; a write's entry is
// made as a claim before the write starts and gets its result when the write has ended.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/outcome.h"
#include "record/transfer_kinds.h"

namespace pgm {

struct recorded_address {
    std::string number;  // seven digits
    address_type type = address_type::private_address;
    address_activation activation = address_activation::inactive;
    bool operator==(const recorded_address&) const = default;
};

struct transfer_entry {
    std::int64_t id = 0;  // given by the store; 0 before it is stored
    std::string time_utc;
    std::string program, model, version;
    std::string port, login, batch_id;
    record_operation operation = record_operation::f1;
    std::string file;
    std::string sha256;     // of the 370 bytes written, or read
    std::array<recorded_address, 4> addresses;
    transfer_result result = transfer_result::ok;
    std::int64_t duration_ms = 0;
    std::int64_t differences = 0;
    transfer_timing timing = transfer_timing::design;
    std::string released_utc, released_by;  // a claim freed by hand: when, and the login that did it
    failure_cause cause = failure_cause::none;
    std::string station;  // the host name of the station that made the entry
    // A pager of a job list: its row (1 for the first row under the header; 0 for none) and the
    // row's other columns as a JSON object text ("" for none).
    std::int64_t list_row = 0;
    std::string list_columns;
    std::string hook;  // how the command run after the result ended ("" when none ran)

    // A write whose read-back compared equal: the pager now holds these addresses.
    bool verified_write() const;
    // Whether the pager of this entry listens to `number`: as address 1 always, as another when
    // it is active.
    bool holds(const std::string& number) const;
    // Whether `number` is the pager's own in this entry: address 1, or an active PRIVATE address.
    bool holds_private(const std::string& number) const;
};

// Which verified writes may give up their address to a claim, on a store that decides claims
// itself: any (F1 and --write-file, which only warn, and --allow-reuse), or a clone run's own
// batch file's pagers, which hold the same addresses by design. A batch's own pagers of this run
// (the same batch_id) always may.
struct claim_terms {
    bool over_used = false;
    bool repeats = false;
};

// The live entry that holds an address a claim asked for: an open claim, or a verified write.
struct address_taken {
    std::string number;
    transfer_entry holder;
};

// A store's failures say why in words for the operator, naming the file ("PATH: the record is held
// by another program (waited 3 s) while adding an entry").
class transfer_record {
public:
    virtual ~transfer_record() = default;
    // Whether the store itself decides which write an address goes to (a server that several
    // stations share): claim_addresses refuses a live address, in the claim's own transaction.
    // When not, the caller looks first (the SQLite file: one station, one program at a time).
    virtual bool decides_claims() const { return false; }
    // A claim, as claim(), and on a store that decides claims its hold on each of e's own
    // addresses (transfer_entry::holds_private) in the same transaction: refused when another
    // live entry holds one, `taken` then naming which. A store that does not decide claims only
    // claims.
    virtual outcome claim_addresses(transfer_entry& e, const claim_terms& terms, std::optional<address_taken>& taken) {
        static_cast<void>(terms);
        taken.reset();
        return claim(e);
    }
    // Stores the entry durably (it survives a crash once this returns) and sets its id.
    virtual outcome append(transfer_entry& e) = 0;
    // Stores `e` as a claim, its result `unknown` whatever e.result says, durably as append does,
    // and sets its id (e.result becomes unknown too). Made before a write starts.
    virtual outcome claim(transfer_entry& e) = 0;
    // Writes how the write claimed as entry e.id ended into that entry: e's time_utc, sha256,
    // result, duration_ms, differences, timing and cause; durably. A failure when e.id is not an open
    // claim (none, already settled, or released by hand meanwhile).
    virtual outcome settle(const transfer_entry& e) = 0;
    // Keeps how the command run after entry `id`'s result ended, in its hook field.
    virtual outcome note_hook(std::int64_t id, const std::string& hook) = 0;
    // Whether an entry would get through now, found by committing a real write that changes no
    // entry: a full disk, a read-only file or folder fail it as they would fail the entry.
    virtual outcome writable() = 0;
    // Every entry that has `number` among its four addresses, oldest first.
    virtual result<std::vector<transfer_entry>> find(const std::string& number) = 0;
    // Every entry, oldest first.
    virtual result<std::vector<transfer_entry>> all() = 0;
    // The open claims (result unknown), oldest first.
    virtual result<std::vector<transfer_entry>> claims() = 0;
    // Frees by hand, in one transaction, every open claim whose own address `number` is
    // (transfer_entry::holds_private): its result becomes `released`, with `time_utc` and `login` as released_utc and
    // released_by. The claims freed, as they are now; none when no open claim holds it.
    virtual result<std::vector<transfer_entry>> release(const std::string& number, const std::string& login,
                                                        const std::string& time_utc) = 0;
    // Where the record is, for messages.
    virtual std::string where() const = 0;
};

// The record in an SQLite file at `path` (created with its folders when missing); a failure when
// the file cannot be opened or is not a record of this program.
result<std::unique_ptr<transfer_record>> open_sqlite_record(const std::string& path);

// Whether a --log value names a server ("postgresql://..." or "postgres://...") rather than a file.
bool is_server_record(std::string_view where);
// The URL with the password of its user part, if any, as "***": what every message shows.
std::string masked_url(std::string_view url);
// The record on the PostgreSQL server the libpq URL names, its schema made or brought up to date
// under an advisory lock. A failure, in one line naming the masked URL, when the server cannot be
// reached, refuses the login, has no such database, or holds a newer schema.
result<std::unique_ptr<transfer_record>> open_server_record(const std::string& url);
// The server record's own schema version (its migration table, server_schema_migrations).
inline constexpr int server_schema_version = 1;

// The schema version a record made by this build has.
inline constexpr int record_schema_version = 3;

// The words the record stores and exports for each operation, result, timing, address type and
// activation ("write-file", "interrupted", "fast", "PUBLIC", "INACTIVE"), and back: nothing for a
// word this build does not know.
std::string_view record_text(record_operation o);
std::string_view record_text(transfer_result r);
std::string_view record_text(transfer_timing t);
std::string_view record_text(address_type t);
std::string_view record_text(address_activation a);
std::string_view record_text(failure_cause c);
std::optional<record_operation> operation_of(std::string_view word);
std::optional<transfer_result> result_of(std::string_view word);
std::optional<transfer_timing> timing_of(std::string_view word);
std::optional<address_type> address_type_of(std::string_view word);
std::optional<address_activation> activation_of(std::string_view word);
std::optional<failure_cause> cause_of(std::string_view word);

// Export formats: one JSON object per entry (a line each, or an array), and CSV with a header.
std::string entry_json(const transfer_entry& e);
std::string entries_json(const std::vector<transfer_entry>& entries);
std::string entries_csv(const std::vector<transfer_entry>& entries);

}  // namespace pgm
