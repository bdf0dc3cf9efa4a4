// The record in one SQLite file: WAL journal, every entry, claim and settlement its own
// transaction, synchronous=FULL so a committed one survives a crash or a power cut. A schema is
// migrated forward step by step and the file says which version it holds in its user_version.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/station.h"
#include "record/entry_row.h"
#include "record/transfer_record.h"

namespace pgm {

namespace {

// How long an entry waits for another program that holds the record.
constexpr int busy_wait_ms = 3000;

// migrations[n] brings a record of version n to version n + 1.
const char* const migrations[] = {
    // 0 -> 1: the transfers, one row each, with an index per address column for --log-find and
    // the reuse check.
    "CREATE TABLE transfers ("
    " id INTEGER PRIMARY KEY,"
    " time_utc TEXT NOT NULL,"
    " program TEXT NOT NULL, model TEXT NOT NULL, version TEXT NOT NULL,"
    " port TEXT NOT NULL, login TEXT NOT NULL, batch_id TEXT NOT NULL,"
    " operation TEXT NOT NULL, file TEXT NOT NULL, sha256 TEXT NOT NULL,"
    " address1 TEXT NOT NULL, type1 TEXT NOT NULL, activation1 TEXT NOT NULL,"
    " address2 TEXT NOT NULL, type2 TEXT NOT NULL, activation2 TEXT NOT NULL,"
    " address3 TEXT NOT NULL, type3 TEXT NOT NULL, activation3 TEXT NOT NULL,"
    " address4 TEXT NOT NULL, type4 TEXT NOT NULL, activation4 TEXT NOT NULL,"
    " result TEXT NOT NULL, duration_ms INTEGER NOT NULL, differences INTEGER NOT NULL,"
    " timing TEXT NOT NULL DEFAULT 'design');"
    "CREATE INDEX transfers_address1 ON transfers(address1);"
    "CREATE INDEX transfers_address2 ON transfers(address2);"
    "CREATE INDEX transfers_address3 ON transfers(address3);"
    "CREATE INDEX transfers_address4 ON transfers(address4);",
    // 1 -> 2: claims. Who freed a claim by hand and when; the open claims found without a scan;
    // one row that the write check commits to.
    "ALTER TABLE transfers ADD COLUMN released_utc TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE transfers ADD COLUMN released_by TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX transfers_unknown ON transfers(id) WHERE result = 'unknown';"
    "CREATE TABLE write_check (id INTEGER PRIMARY KEY CHECK (id = 1), checks INTEGER NOT NULL);",
    // 2 -> 3: why a transfer failed, which station made it, a job list's row with its other
    // columns, and how the command run after the result ended.
    "ALTER TABLE transfers ADD COLUMN cause TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE transfers ADD COLUMN station TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE transfers ADD COLUMN list_row INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE transfers ADD COLUMN list_columns TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE transfers ADD COLUMN hook TEXT NOT NULL DEFAULT '';",
};
// prepare_schema indexes migrations by version, so a missing step would make it read past the end.
// A new version appends a step; the older ones stay as they are, because existing files have
// already run them.
static_assert(std::size(migrations) == record_schema_version);

// Owns one prepared statement for the length of a scope. The constructor only stores the return
// code, so callers test ok() before they bind or step. Parameters count from 1, result columns
// from 0.
class statement {
public:
    statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() { return stmt_; }
    // Never a NULL: an empty text is bound as "".
    void text(int i, std::string_view s) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text need not live
        // until step(). An empty view may hold a null pointer, which would bind NULL and break the
        // NOT NULL columns.
        sqlite3_bind_text(stmt_, i, s.empty() ? "" : s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void integer(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    int step() { return sqlite3_step(stmt_); }
    std::string column_text(int i) {
        // SQLite's pointer is good only until the next step or finalize, hence the copy into a
        // string.
        const unsigned char* t = sqlite3_column_text(stmt_, i);
        return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
    }
    std::int64_t column_int(int i) { return sqlite3_column_int64(stmt_, i); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Keeps the record over one connection that it owns. A write to a pager is meant to be framed by
// claim(), which commits a row with the result 'unknown', and settle(), which fills in the
// outcome; a crash in between leaves the claim open until release() frees it. Apart from
// prepare_schema and release, which open a transaction, each change is a single statement that
// commits by itself.
class sqlite_record final : public transfer_record {
public:
    sqlite_record(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    // sqlite3_close refuses while statements are open; the methods keep theirs in local scopes, so
    // none is left by now.
    ~sqlite_record() override { sqlite3_close(db_); }

    outcome append(transfer_entry& e) override;
    outcome claim(transfer_entry& e) override;
    outcome settle(const transfer_entry& e) override;
    outcome note_hook(std::int64_t id, const std::string& hook) override;
    outcome writable() override;
    result<std::vector<transfer_entry>> find(const std::string& number) override;
    result<std::vector<transfer_entry>> all() override;
    result<std::vector<transfer_entry>> claims() override;
    result<std::vector<transfer_entry>> release(const std::string& number, const std::string& login,
                                                const std::string& time_utc) override;
    std::string where() const override { return path_; }

    // Not part of transfer_record: open_sqlite_record calls it before it hands the record out.
    outcome prepare_schema();

private:
    outcome failure(int rc, const std::string& doing) const;
    outcome damaged(const std::string& what) const;
    outcome exec(const char* sql, const std::string& doing);
    result<std::vector<transfer_entry>> query(const std::string& where, const std::string* number);
    outcome insert(transfer_entry& e, const std::string& doing);

    std::string path_;
    sqlite3* db_;
};

outcome sqlite_record::failure(int rc, const std::string& doing) const {
    // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // SQLITE_BUSY.
    const int primary = rc & 0xFF;
    // Read at once, since the next call on the connection replaces the text. In
    // give_up(failure(...)) the argument is evaluated first, so the ROLLBACK cannot overwrite it.
    const std::string what = sqlite3_errmsg(db_);
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) return damaged(what);
    // Another program held the record for longer than the busy wait.
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return outcome::failure(path_ + ": the record is held by another program (waited " +
                                std::to_string(busy_wait_ms / 1000) + " s) while " + doing);
    return outcome::failure(path_ + ": " + doing + " failed (" + what + ")");
}

outcome sqlite_record::damaged(const std::string& what) const {
    return outcome::failure(path_ + ": the record file is damaged or not a record (" + what +
                            "); move it aside, or choose another file with --log PATH");
}

// Runs all statements of the string in turn, as the migrations need, and stops at the first error.
// Rows are dropped, so queries go through `statement` instead.
outcome sqlite_record::exec(const char* sql, const std::string& doing) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failure(rc, doing);
    return {};
}

outcome sqlite_record::prepare_schema() {
    // The journal mode cannot change inside a transaction, so this precedes BEGIN. synchronous
    // belongs to the connection, not the file, and has to be set on each opening, even when the
    // schema is current.
    if (outcome o = exec("PRAGMA journal_mode=WAL", "opening the record"); !o) return o;
    if (outcome o = exec("PRAGMA synchronous=FULL", "opening the record"); !o) return o;
    auto version = [this]() -> result<int> {
        statement s(db_, "PRAGMA user_version");
        if (!s.ok()) return failure(s.rc(), "reading the record's version");
        int rc = s.step();
        if (rc != SQLITE_ROW) return failure(rc, "reading the record's version");
        return static_cast<int>(s.column_int(0));
    };
    result<int> found = version();
    if (!found) return found.status();
    int v = *found;
    // The usual case ends here without taking the write lock.
    if (v == record_schema_version) return {};
    if (v > record_schema_version)
        return outcome::failure(path_ + ": the record was made by a newer version of the program (schema " +
                                std::to_string(v) + ", this one knows up to " + std::to_string(record_schema_version) +
                                ")");
    // Takes the write lock at once, so of two programs that open an old file together, one waits
    // here and then finds the work done.
    if (outcome o = exec("BEGIN IMMEDIATE", "preparing the record"); !o) return o;
    auto give_up = [this](outcome o) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return o;
    };
    found = version();  // another program may have migrated it meanwhile
    if (!found) return give_up(found.status());
    v = *found;
    // A new file has version 0, but so has a foreign database that never set user_version. Only an
    // empty sqlite_master lets the migration go on, so foreign tables are left alone.
    if (v == 0) {
        statement s(db_, "SELECT count(*) FROM sqlite_master");
        if (!s.ok()) return give_up(failure(s.rc(), "reading the record"));
        // The step's own code: a busy database must be told as busy.
        if (const int rc = s.step(); rc != SQLITE_ROW) return give_up(failure(rc, "reading the record"));
        if (s.column_int(0) != 0)
            return give_up(outcome::failure(path_ + ": an SQLite database of something else, not a transfer record; "
                                                    "choose another file with --log PATH"));
    }
    // From version 1 this runs migrations[1], sets 2, runs migrations[2] and sets 3. user_version
    // is part of the transaction, so a failure or crash on the way leaves both the tables and the
    // version as they were.
    for (; v < record_schema_version; ++v) {
        if (outcome o = exec(migrations[v], "updating the record's schema"); !o) return give_up(o);
        const std::string set = "PRAGMA user_version=" + std::to_string(v + 1);
        if (outcome o = exec(set.c_str(), "updating the record's schema"); !o) return give_up(o);
    }
    // If this fails, open_sqlite_record drops the record, and closing the connection rolls back
    // what is still open.
    return exec("COMMIT", "updating the record's schema");
}

// Parameters are bound by position, so the bindings must follow the column list exactly; a new
// column has to be added to the list, the placeholders and the bindings, and to entry_columns and
// entry_from_row for reading. The id is left out and SQLite assigns it.
outcome sqlite_record::insert(transfer_entry& e, const std::string& doing) {
    statement s(db_,
                "INSERT INTO transfers (time_utc, program, model, version, port, login, batch_id, operation, file,"
                " sha256, address1, type1, activation1, address2, type2, activation2, address3, type3, activation3,"
                " address4, type4, activation4, result, duration_ms, differences, timing, released_utc, released_by,"
                " cause, station, list_row, list_columns, hook)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!s.ok()) return failure(s.rc(), doing);
    int i = 1;
    for (const std::string* t : {&e.time_utc, &e.program, &e.model, &e.version, &e.port, &e.login, &e.batch_id})
        s.text(i++, *t);
    s.text(i++, record_text(e.operation));
    for (const std::string* t : {&e.file, &e.sha256}) s.text(i++, *t);
    for (const auto& a : e.addresses) {
        s.text(i++, a.number);
        s.text(i++, record_text(a.type));
        s.text(i++, record_text(a.activation));
    }
    s.text(i++, record_text(e.result));
    s.integer(i++, e.duration_ms);
    s.integer(i++, e.differences);
    s.text(i++, record_text(e.timing));
    s.text(i++, e.released_utc);
    s.text(i++, e.released_by);
    s.text(i++, record_text(e.cause));
    s.text(i++, e.station);
    s.integer(i++, e.list_row);
    s.text(i++, e.list_columns);
    s.text(i++, e.hook);
    // A single statement outside BEGIN is its own transaction: committed, and synced, on return.
    const int rc = s.step();
    if (rc != SQLITE_DONE) return failure(rc, doing);
    // The id column is the rowid, and this value belongs to the connection, so an insert by
    // another program cannot get in between.
    e.id = sqlite3_last_insert_rowid(db_);
    return {};
}

outcome sqlite_record::append(transfer_entry& e) { return insert(e, "adding an entry"); }

// The result is overwritten whatever the caller had set. The id that insert() puts into e is what
// settle() needs later to find the row.
outcome sqlite_record::claim(transfer_entry& e) {
    e.result = transfer_result::unknown;
    return insert(e, "claiming the addresses of the next write");
}

// The condition on 'unknown' lets a claim be settled once: after a release or an earlier
// settlement the row no longer matches and is kept. Addresses, operation and file stay as claimed.
outcome sqlite_record::settle(const transfer_entry& e) {
    const std::string doing = "adding the result of entry " + std::to_string(e.id);
    statement s(db_,
                "UPDATE transfers SET time_utc = ?1, sha256 = ?2, result = ?3, duration_ms = ?4, differences = ?5,"
                " timing = ?6, cause = ?8 WHERE id = ?7 AND result = 'unknown'");
    if (!s.ok()) return failure(s.rc(), doing);
    s.text(1, e.time_utc);
    s.text(2, e.sha256);
    s.text(3, record_text(e.result));
    s.integer(4, e.duration_ms);
    s.integer(5, e.differences);
    s.text(6, record_text(e.timing));
    s.integer(7, e.id);
    s.text(8, record_text(e.cause));
    if (const int rc = s.step(); rc != SQLITE_DONE) return failure(rc, doing);
    // An UPDATE that matches no row still ends with SQLITE_DONE, so only the count shows that
    // nothing was stored.
    if (sqlite3_changes(db_) != 1)
        return outcome::failure(path_ + ": " + doing + " failed (it is not an open claim: released by hand, or no such entry)");
    return {};
}

// Unlike settle() this asks for no particular result, so it also works on settled entries; a
// second call replaces the text.
outcome sqlite_record::note_hook(std::int64_t id, const std::string& hook) {
    const std::string doing = "noting the hook of entry " + std::to_string(id);
    statement s(db_, "UPDATE transfers SET hook = ?1 WHERE id = ?2");
    if (!s.ok()) return failure(s.rc(), doing);
    s.text(1, hook);
    s.integer(2, id);
    if (const int rc = s.step(); rc != SQLITE_DONE) return failure(rc, doing);
    if (sqlite3_changes(db_) != 1) return outcome::failure(path_ + ": " + doing + " failed (no such entry)");
    return {};
}

outcome sqlite_record::writable() {
    // A transaction that writes nothing touches no file; this one commits a page and syncs it.
    const char* sql = "INSERT INTO write_check (id, checks) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET checks = checks + 1";
    // The first call inserts row 1 and later ones count it up, so the table never grows beyond one
    // row.
    return exec(sql, "checking that the record can be written");
}

// `where` is joined into the SQL and must be text from this file; a number from outside goes in
// only as the bound ?1, which one binding fills wherever it appears.
result<std::vector<transfer_entry>> sqlite_record::query(const std::string& where, const std::string* number) {
    const std::string sql = std::string("SELECT ") + entry_columns + " FROM transfers" + where + " ORDER BY id";
    statement s(db_, sql.c_str());
    if (!s.ok()) return failure(s.rc(), "reading the record");
    if (number != nullptr) s.text(1, *number);
    std::vector<transfer_entry> out;
    // A word this build does not know: the file was not written by this program.
    auto unknown = [this](const transfer_entry& e, const char* column, const std::string& word) {
        return damaged("entry " + std::to_string(e.id) + " has the " + column + " \"" + word + "\"");
    };
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        result<transfer_entry> e = entry_from_row(s, 0, unknown);
        // One unreadable entry fails the whole query, so no caller takes a shortened list for the
        // full record.
        if (!e) return e.status();
        out.push_back(std::move(*e));
    }
    // The loop also ends on an error, which would otherwise look like the end of the rows.
    if (rc != SQLITE_DONE) return failure(rc, "reading the record");
    return out;
}

// Matches the number in any address position, whatever its type or the entry's result.
result<std::vector<transfer_entry>> sqlite_record::find(const std::string& number) {
    return query(" WHERE address1 = ?1 OR address2 = ?1 OR address3 = ?1 OR address4 = ?1", &number);
}

result<std::vector<transfer_entry>> sqlite_record::all() { return query("", nullptr); }

// The literal repeats the condition of the partial index transfers_unknown, so SQLite can use that
// index instead of scanning the table.
result<std::vector<transfer_entry>> sqlite_record::claims() { return query(" WHERE result = 'unknown'", nullptr); }

result<std::vector<transfer_entry>> sqlite_record::release(const std::string& number, const std::string& login,
                                                           const std::string& time_utc) {
    const std::string doing = "releasing the claims on " + number;
    // Holding the write lock from the search to the COMMIT keeps another program from settling a
    // claim in between, so the UPDATE below can go by id alone.
    if (outcome o = exec("BEGIN IMMEDIATE", doing); !o) return o;
    auto give_up = [this](outcome o) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return o;
    };
    auto found = query(" WHERE result = 'unknown' AND (address1 = ?1 OR address2 = ?1 OR address3 = ?1 OR address4 = ?1)",
                       &number);
    if (!found) return give_up(found.status());
    std::vector<transfer_entry> freed;
    for (auto& e : *found) {
        // The query matches the number at any address; claims that fail this test stay open and
        // are not returned.
        if (!e.holds_private(number)) continue;
        statement s(db_, "UPDATE transfers SET result = ?1, released_utc = ?2, released_by = ?3 WHERE id = ?4");
        if (!s.ok()) return give_up(failure(s.rc(), doing));
        s.text(1, record_text(transfer_result::released));
        s.text(2, time_utc);
        s.text(3, login);
        s.integer(4, e.id);
        if (const int rc = s.step(); rc != SQLITE_DONE) return give_up(failure(rc, doing));
        // The copy in memory gets the same three values as the row, so the caller receives the
        // entries as now stored.
        e.result = transfer_result::released;
        e.released_utc = time_utc;
        e.released_by = login;
        freed.push_back(std::move(e));
    }
    if (outcome o = exec("COMMIT", doing); !o) return give_up(o);
    // Empty when no claim matched; that counts as success.
    return freed;
}

}  // namespace

result<std::unique_ptr<transfer_record>> open_sqlite_record(const std::string& path) {
    // SQLite takes an empty name as a temporary private database, and the entries would be gone on
    // closing.
    if (path.empty())
        return outcome::failure("no place for the record: set HOME or XDG_STATE_HOME, or give --log PATH (or --no-log)");
    if (!make_parent_folders(path)) return outcome::failure(path + ": the folder for the record cannot be created");
    sqlite3* db = nullptr;
    // NOMUTEX leaves out the connection's own lock, so two threads must not use one record at the
    // same time.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle, which carries the message and has to be
        // closed; it is null when there was no memory for it.
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return outcome::failure(path + ": the record cannot be opened (" + why + ")");
    }
    // Set before prepare_schema, whose first statements may already meet another program's lock.
    sqlite3_busy_timeout(db, busy_wait_ms);
    auto record = std::make_unique<sqlite_record>(path, db);
    // Opening does not yet read the file, so one that is not a database shows up here. On failure
    // the record's destructor closes the connection.
    if (outcome o = record->prepare_schema(); !o) return o;
    return std::unique_ptr<transfer_record>(std::move(record));
}

}  // namespace pgm
