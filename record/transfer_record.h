// The durable record of pager transfers, behind one small interface so that a shared database
// server can later take the place of the local file. One entry per transfer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pgm {

struct recorded_address {
    std::string number;      // seven digits
    std::string type;        // "PRIVATE" or "PUBLIC"
    std::string activation;  // "ACTIVE" or "INACTIVE"
};

struct transfer_entry {
    std::int64_t id = 0;  // given by the store; 0 before it is stored
    std::string time_utc;
    std::string program, model, version;
    std::string port, login, batch_id;
    std::string operation;  // "F1", "F2", "write-file", "read-file", "verify", "batch"
    std::string file;
    std::string sha256;     // of the 370 bytes written, or read
    std::array<recorded_address, 4> addresses;
    std::string result;     // "ok", "fail", "supply", "interrupted"
    std::int64_t duration_ms = 0;
    std::int64_t differences = 0;
    std::string timing = "design";

    // A write whose read-back compared equal: the pager now holds these addresses.
    bool verified_write() const;
};

// Why a store could not do what it was asked, in words for the operator (naming the file).
struct record_error {
    std::string message;
    bool busy = false;  // another program held the record for longer than the store waits
};

class transfer_record {
public:
    virtual ~transfer_record() = default;
    // Stores the entry durably (it survives a crash once this returns) and sets its id.
    virtual std::optional<record_error> append(transfer_entry& e) = 0;
    // Whether an append would get through now; asked before a pager is programmed.
    virtual std::optional<record_error> writable() = 0;
    // Every entry that has `number` among its four addresses, oldest first.
    virtual std::optional<record_error> find(const std::string& number, std::vector<transfer_entry>& out) = 0;
    // Every entry, oldest first.
    virtual std::optional<record_error> all(std::vector<transfer_entry>& out) = 0;
    // Where the record is, for messages.
    virtual std::string where() const = 0;
};

// The record in an SQLite file at `path` (created with its folders when missing). Nothing, with
// `error` set, when the file cannot be opened or is not a record of this program.
std::unique_ptr<transfer_record> open_sqlite_record(const std::string& path, record_error& error);

// The schema version a record made by this build has.
inline constexpr int record_schema_version = 1;

// Export formats: one JSON object per entry (a line each, or an array), and CSV with a header.
std::string entry_json(const transfer_entry& e);
std::string entries_json(const std::vector<transfer_entry>& entries);
std::string entries_csv(const std::vector<transfer_entry>& entries);

}  // namespace pgm
