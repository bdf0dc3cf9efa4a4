// The record of transfers in its SQLite file: the hash, the schema and its version, the export,
// the simulated bench that batches run on, and the full screen's F1 and F2 in the record.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "editor/initram.h"
#include "model/config_file_layout.h"
#include "commands/batch.h"
#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "commands/transfer_log.h"
#include "port/interface_lines.h"
#include "os/files.h"
#include "sim/sim_bench.h"
#include "os/station.h"
#include "record/transfer_record.h"
#include "profiles/kaprog.h"
#include "tests/harness.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

// Fixture for the tests below. Each test gets its own temporary folder, and two static helpers go
// to the SQLite file over a separate connection, so that a check sees what is in the file and not
// only what the store reports about itself.
class record : public ::testing::Test {
protected:
    // A gtest ASSERT needs a function that returns void, so a failed open is reported with EXPECT
    // and handed back as null. Callers therefore follow up with ASSERT_TRUE(store) before they use
    // the pointer. A test that wants the open to fail calls open_sqlite_record directly, since
    // this helper would count the refusal as a test failure.
    std::unique_ptr<transfer_record> open(const fs::path& p) {
        auto store = open_sqlite_record(p.string());
        EXPECT_TRUE(store) << store.error();
        return store ? std::move(*store) : nullptr;
    }
    // One value of a query run on the file directly.
    static std::string sql_value(const fs::path& db, const char* sql) {
        sqlite3* h = nullptr;
        sqlite3_open(db.c_str(), &h);
        sqlite3_stmt* s = nullptr;
        std::string v;
        // Just the first column of the first row is taken, as text, so a number is compared as a
        // string such as "3". A statement that does not prepare, or that gives no row, yields an
        // empty string, which then fails the comparison in the caller.
        if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // The statement has to go before the connection: sqlite3_close refuses with SQLITE_BUSY
        // while a statement is still alive. After a failed prepare the pointer is null, and
        // finalizing null does nothing.
        sqlite3_finalize(s);
        sqlite3_close(h);
        return v;
    }
    // Changes the file behind the store's back. sqlite3_open creates a missing file, which is how
    // the tests make old, foreign or newer databases, but the folder must already exist.
    // sqlite3_exec runs a whole list of statements parted by semicolons, so a schema, its rows and
    // its version can go in as one string.
    static void sql(const fs::path& db, const char* statement) {
        sqlite3* h = nullptr;
        sqlite3_open(db.c_str(), &h);
        EXPECT_EQ(sqlite3_exec(h, statement, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }

    // Must stay above dir_: members are initialised in the order they are declared, and dir_ takes
    // its path from this one.
    temp_folder folder_{"pager-record-"};
    fs::path dir_ = folder_.path();
};

// An entry with fixed contents apart from the first address and the result. Two samples with
// different numbers still share 2004008, 2004016 and 2004024, which the find and release checks
// count on. The id, batch id and timing keep their defaults.
transfer_entry sample(const std::string& number, transfer_result result) {
    transfer_entry e;
    e.time_utc = "2026-12-24T07:00:00.000Z";
    e.program = "kaprog";
    e.model = "TAV21KA";
    e.version = "V2 (990301)";
    e.port = "sim";
    e.login = "op";
    e.operation = record_operation::write_file;
    // The comma, the blank and the double quotes are there to make both exports escape the name.
    e.file = "a,b \"c\".cfg";
    e.sha256 = std::string(64, 'a');
    constexpr auto private_address = address_type::private_address, public_address = address_type::public_address;
    constexpr auto active = address_activation::active, inactive = address_activation::inactive;
    // The slots differ in just what release looks at: private and active, public and active,
    // public and inactive, then private and active again in the last slot. Changing one of them
    // changes the expected counts in the claim test.
    e.addresses = {{{number, private_address, active},
                    {"2004008", public_address, active},
                    {"2004016", public_address, inactive},
                    {"2004024", private_address, active}}};
    e.result = result;
    e.duration_ms = 1234;
    e.differences = 3;
    return e;
}

TEST_F(record, sha256_of_the_standard_test_messages) {
    auto hash = [](const std::string& s) {
        return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message is 56 bytes long. With the 0x80 byte and the 8-byte length of SHA-256 padding
    // it comes to 65 bytes, one more than a block, so the padding has to run over into a second
    // block.
    EXPECT_EQ(hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so here the padding makes a block of its own
    // after a long run of full ones.
    EXPECT_EQ(hash(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(record, entries_survive_a_reopen_in_a_versioned_wal_file) {
    // Neither "deep" nor "folder" exists yet, so the open has to make the missing parent folders
    // itself.
    const fs::path db = dir_ / "deep" / "folder" / "log.sqlite";
    {
        // The inner scope destroys this store at its end, so the second open further down starts
        // from the file and not from anything held in memory.
        auto store = open(db);
        ASSERT_TRUE(store);
        auto a = sample("2004000", transfer_result::ok);
        auto b = sample("2004001", transfer_result::fail);
        EXPECT_TRUE(store->append(a));
        EXPECT_TRUE(store->append(b));
        // append writes the new row's id back into the entry it was given; later calls such as
        // settle and note_hook depend on that id.
        EXPECT_EQ(a.id, 1);
        EXPECT_EQ(b.id, 2);
        EXPECT_TRUE(store->writable());
    }
    EXPECT_EQ(sql_value(db, "PRAGMA user_version"), "3");
    // WAL mode is stored in the database file itself, so a fresh connection sees it without asking
    // for it. Most other connection settings could not be checked this way.
    EXPECT_EQ(sql_value(db, "PRAGMA journal_mode"), "wal");
    auto store = open(db);
    ASSERT_TRUE(store);
    const auto all = store->all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2U);
    const auto want = sample("2004001", transfer_result::fail);
    EXPECT_EQ((*all)[1].file, want.file);
    EXPECT_EQ((*all)[1].addresses[2].activation, address_activation::inactive);
    EXPECT_EQ((*all)[1].duration_ms, 1234);
    EXPECT_EQ((*all)[1].differences, 3);
    EXPECT_EQ((*all)[1].timing, transfer_timing::design);
    EXPECT_TRUE((*all)[0].verified_write());
    EXPECT_FALSE((*all)[1].verified_write());
    // A search looks at all four slots: 2004024 sits in slot 4 of both entries and finds two,
    // while 2004001 is in slot 1 of the second entry alone and finds one.
    auto found = store->find("2004024");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2U);
    found = store->find("2004001");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1U);
    EXPECT_EQ((*found)[0].id, 2);
}

// A file of the first schema: its entries read back with nothing released, it takes claims, and
// a migration that cannot finish leaves the file as it was.
TEST_F(record, a_version_1_record_is_migrated_forward_in_one_transaction) {
    const char* version_1 =
        "CREATE TABLE transfers (id INTEGER PRIMARY KEY, time_utc TEXT NOT NULL, program TEXT NOT NULL,"
        " model TEXT NOT NULL, version TEXT NOT NULL, port TEXT NOT NULL, login TEXT NOT NULL,"
        " batch_id TEXT NOT NULL, operation TEXT NOT NULL, file TEXT NOT NULL, sha256 TEXT NOT NULL,"
        " address1 TEXT NOT NULL, type1 TEXT NOT NULL, activation1 TEXT NOT NULL,"
        " address2 TEXT NOT NULL, type2 TEXT NOT NULL, activation2 TEXT NOT NULL,"
        " address3 TEXT NOT NULL, type3 TEXT NOT NULL, activation3 TEXT NOT NULL,"
        " address4 TEXT NOT NULL, type4 TEXT NOT NULL, activation4 TEXT NOT NULL,"
        " result TEXT NOT NULL, duration_ms INTEGER NOT NULL, differences INTEGER NOT NULL,"
        " timing TEXT NOT NULL DEFAULT 'design');"
        "INSERT INTO transfers VALUES (1, '2026-01-02T03:04:05.000Z', 'kaprog', 'TAV21KA', 'V2', 'sim', 'op', 'b1',"
        " 'batch', '/srv/b.cfg', '', '2004000', 'PRIVATE', 'ACTIVE', '2004008', 'PUBLIC', 'ACTIVE',"
        " '2004016', 'PUBLIC', 'ACTIVE', '2004024', 'PUBLIC', 'ACTIVE', 'ok', 2300, 0, 'design');"
        "PRAGMA user_version=1;";
    const fs::path db = dir_ / "v1.sqlite";
    sql(db, version_1);
    {
        auto store = open(db);
        ASSERT_TRUE(store);
        // Opening alone brings the file to version 3; no separate migrate call is needed. The
        // query runs on a second connection while the store is still open.
        EXPECT_EQ(sql_value(db, "PRAGMA user_version"), "3");
        const auto all = store->all();
        ASSERT_TRUE(all) << all.error();
        ASSERT_EQ(all->size(), 1U);
        EXPECT_EQ((*all)[0].file, "/srv/b.cfg");
        EXPECT_EQ((*all)[0].result, transfer_result::ok);
        EXPECT_EQ((*all)[0].released_utc, "");
        // The old entry has the result ok and so is no open claim. The new claim gets id 2, which
        // shows that numbering goes on from the migrated rows.
        auto e = sample("2004001", transfer_result::ok);
        ASSERT_TRUE(store->claim(e));
        EXPECT_EQ(e.id, 2);
        EXPECT_TRUE(store->writable());
    }
    // A version-1 file that already has a table the migration makes: the migration fails and
    // nothing of it stays, the new columns included.
    const fs::path stuck = dir_ / "stuck.sqlite";
    sql(stuck, version_1);
    sql(stuck, "CREATE TABLE write_check (x)");
    // Opened without the fixture's helper because a failure is what is wanted here.
    const auto opened = open_sqlite_record(stuck.string());
    EXPECT_FALSE(opened);
    EXPECT_EQ(sql_value(stuck, "PRAGMA user_version"), "1");
    // The column count shows that the roll-back covers the table changes as well as the version
    // number. With the version back at 1 but the columns left in, a later attempt would trip over
    // its own remains.
    EXPECT_EQ(sql_value(stuck, "SELECT count(*) FROM pragma_table_info('transfers') WHERE name = 'released_utc'"), "0");
    EXPECT_EQ(sql_value(stuck, "SELECT count(*) FROM transfers"), "1");
}

// A claim is one entry from before its write to after it: unknown, then its result in the same
// row; it cannot be settled twice, and only the claims that hold an address are released by it.
TEST_F(record, a_claim_is_settled_into_its_own_entry_and_released_only_where_it_holds) {
    const fs::path db = dir_ / "claims.sqlite";
    auto store = open(db);
    ASSERT_TRUE(store);
    auto first = sample("2004000", transfer_result::ok);  // PRIVATE 2004000 and 2004024 active, 2004016 inactive
    ASSERT_TRUE(store->claim(first));
    // The sample came in as ok; claim overwrites that in the caller's entry as well as in the
    // file, so a program that dies during the write leaves "unknown" behind and not a success.
    EXPECT_EQ(first.result, transfer_result::unknown);
    EXPECT_EQ(sql_value(db, "SELECT result FROM transfers WHERE id = 1"), "unknown");
    // Both claims hold 2004024 as private and active, and the second is still accepted. Two open
    // claims can therefore share a number at this level.
    auto second = sample("2004001", transfer_result::ok);
    ASSERT_TRUE(store->claim(second));
    auto open_claims = store->claims();
    ASSERT_TRUE(open_claims);
    ASSERT_EQ(open_claims->size(), 2U);

    // The copy carries id 1 from the claim, which is what ties the result to its row. The other
    // fields are changed so that the checks below can tell new values from those the claim stored.
    transfer_entry done = first;
    done.time_utc = "2026-12-24T07:00:09.000Z";
    done.result = transfer_result::ok;
    done.duration_ms = 2345;
    done.differences = 0;
    done.timing = transfer_timing::fast;
    done.sha256 = std::string(64, 'b');
    ASSERT_TRUE(store->settle(done));
    const auto all = store->all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2U) << "settled into the claim, not added";
    EXPECT_EQ((*all)[0].id, 1);
    EXPECT_EQ((*all)[0].result, transfer_result::ok);
    EXPECT_EQ((*all)[0].duration_ms, 2345);
    EXPECT_EQ((*all)[0].timing, transfer_timing::fast);
    EXPECT_EQ((*all)[0].sha256, std::string(64, 'b'));
    EXPECT_EQ((*all)[0].time_utc, "2026-12-24T07:00:09.000Z");
    EXPECT_EQ((*all)[1].result, transfer_result::unknown);
    // The row now reads ok, so a second result for the same id is turned away with an error
    // instead of overwriting the first.
    const auto settled_again = store->settle(done);
    EXPECT_FALSE(settled_again);
    EXPECT_NE(settled_again.error().find("not an open claim"), std::string::npos) << settled_again.error();

    struct c {
        const char* number;
        std::size_t freed;  // of the open claim 2 (address 1 2004001)
    };
    // The order matters: entry 1 is settled by now and entry 2 is the one claim still open.
    // 2004024 frees that claim as a whole, so 2004001, its own first address, finds nothing left
    // to free on the last row.
    const c cases[] = {
        {"2004016", 0},  // inactive in the claim
        {"2004008", 0},  // public: a mail drop many pagers share frees no claim
        {"2004000", 0},  // the settled claim's address 1, not an open one's
        {"2004024", 1},  // private and active in slot 4
        {"2004001", 0},  // released already
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.number);
        const auto freed = store->release(k.number, "op2", "2026-12-24T08:00:00.000Z");
        // Freeing nothing is a success with an empty list, not an error, so the count has to be
        // checked separately.
        ASSERT_TRUE(freed) << freed.error();
        ASSERT_EQ(freed->size(), k.freed);
        if (k.freed != 0) {
            EXPECT_EQ((*freed)[0].id, 2);
        }
    }
    EXPECT_EQ(sql_value(db, "SELECT result || ',' || released_by || ',' || released_utc FROM transfers WHERE id = 2"),
              "released,op2,2026-12-24T08:00:00.000Z");
    open_claims = store->claims();
    ASSERT_TRUE(open_claims);
    EXPECT_TRUE(open_claims->empty());
    // A released claim cannot take a result any more.
    EXPECT_FALSE(store->settle(second));
}

TEST_F(record, files_that_are_not_this_programs_record_are_refused_by_name) {
    struct c {
        const char* name;
        const char* setup;
        const char* says;
    };
    // Version 9 is above the 3 this build writes. The foreign file has version 0, SQLite's
    // default, just like a brand-new file, so it is the table already in it that gives it away.
    const c cases[] = {
        {"newer", "PRAGMA user_version=9", "made by a newer version"},
        {"foreign", "CREATE TABLE accounts(x)", "an SQLite database of something else"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path db = dir_ / (std::string(k.name) + ".sqlite");
        sql(db, k.setup);
        const auto opened = open_sqlite_record(db.string());
        EXPECT_FALSE(opened);
        // rfind with a start position of 0 can match at the very beginning only, so this asks
        // whether the message starts with the file's path.
        EXPECT_EQ(opened.error().rfind(db.string() + ": ", 0), 0U) << opened.error();
        EXPECT_NE(opened.error().find(k.says), std::string::npos) << opened.error();
    }
    // The loop above has left newer.sqlite as a plain file, so it cannot serve as a folder. The
    // open must come back with an error text.
    const auto inside = open_sqlite_record((dir_ / "newer.sqlite" / "inside").string());
    EXPECT_FALSE(inside);
    EXPECT_FALSE(inside.error().empty());
}

// The words in the file and the exports are the record's format: records of earlier builds hold
// them, so each operation, result, timing, address type and activation is stored, exported and
// read back in its own word, and a word this build does not know is named as damage, not taken
// for some other value.
TEST_F(record, every_value_keeps_its_word_in_the_file_and_the_exports) {
    struct c {
        record_operation operation;
        transfer_result result;
        transfer_timing timing;
        const char* words;  // operation,result,timing as the file holds them
    };
    const c cases[] = {
        {record_operation::f1, transfer_result::ok, transfer_timing::design, "F1,ok,design"},
        {record_operation::f2, transfer_result::fail, transfer_timing::fast, "F2,fail,fast"},
        {record_operation::write_file, transfer_result::supply, transfer_timing::design, "write-file,supply,design"},
        {record_operation::read_file, transfer_result::interrupted, transfer_timing::fast, "read-file,interrupted,fast"},
        {record_operation::verify, transfer_result::ok, transfer_timing::fast, "verify,ok,fast"},
        {record_operation::batch, transfer_result::interrupted, transfer_timing::design, "batch,interrupted,design"},
        {record_operation::batch, transfer_result::unknown, transfer_timing::design, "batch,unknown,design"},
        {record_operation::f1, transfer_result::released, transfer_timing::fast, "F1,released,fast"},
    };
    const fs::path db = dir_ / "words.sqlite";
    auto store = open(db);
    ASSERT_TRUE(store);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.words);
        auto e = sample("2004000", k.result);
        e.operation = k.operation;
        e.timing = k.timing;
        // append stores whatever result it is given, unknown and released included, whereas claim
        // forces unknown. That lets one loop cover the whole table.
        ASSERT_TRUE(store->append(e));
        const std::string id = std::to_string(e.id);
        EXPECT_EQ(sql_value(db, ("SELECT operation || ',' || result || ',' || timing FROM transfers WHERE id = " + id).c_str()),
                  k.words);
        const std::string words = k.words;
        // Splits the expected words at the first and last comma. For "write-file,supply,design"
        // the commas are at 10 and 17, so the operation is the first 10 characters, the result
        // starts at 11 and is 17 - 10 - 1 = 6 long, and the timing starts at 18.
        const std::string operation = words.substr(0, words.find(','));
        const std::string result = words.substr(operation.size() + 1, words.rfind(',') - operation.size() - 1);
        const std::string timing = words.substr(words.rfind(',') + 1);
        const std::string json = entry_json(e);
        EXPECT_NE(json.find("\"operation\":\"" + operation + "\","), std::string::npos) << json;
        EXPECT_NE(json.find("\"result\":\"" + result + "\","), std::string::npos) << json;
        EXPECT_NE(json.find("\"timing\":\"" + timing + "\",\"released_utc\":\"\",\"released_by\":\"\","), std::string::npos)
            << json;
        const std::string csv = entries_csv({e});
        // The two commas after "op" enclose the empty batch id. The leading line break pins the id
        // to the start of a row, so that 1 cannot match the end of some other number.
        EXPECT_NE(csv.find("\r\n" + id + ",2026-12-24T07:00:00.000Z,kaprog,TAV21KA,V2 (990301),sim,op,," + operation + ","),
                  std::string::npos)
            << csv;
        EXPECT_NE(csv.find("," + result + ",1234,3," + timing + ",,,"), std::string::npos) << csv;
    }
    const auto all = store->all();
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ((*all)[i].operation, cases[i].operation) << i;
        EXPECT_EQ((*all)[i].result, cases[i].result) << i;
        EXPECT_EQ((*all)[i].timing, cases[i].timing) << i;
        EXPECT_EQ((*all)[i].addresses, sample("2004000", cases[i].result).addresses) << i;
    }
    // The addresses' types and activations, as the sample has them.
    EXPECT_EQ(sql_value(db, "SELECT type1 || ',' || activation1 || ',' || type2 || ',' || activation2 || ','"
                            " || type3 || ',' || activation3 FROM transfers WHERE id = 1"),
              "PRIVATE,ACTIVE,PUBLIC,ACTIVE,PUBLIC,INACTIVE");
    const std::string json = entry_json((*all)[0]);
    EXPECT_NE(json.find("{\"number\":\"2004016\",\"type\":\"PUBLIC\",\"activation\":\"INACTIVE\"}"), std::string::npos)
        << json;
    const std::string csv = entries_csv(*all);
    EXPECT_NE(csv.find(",2004000,PRIVATE,ACTIVE,2004008,PUBLIC,ACTIVE,2004016,PUBLIC,INACTIVE,2004024,PRIVATE,ACTIVE,"),
              std::string::npos)
        << csv;

    struct damage {
        const char* change;
        const char* undo;
        const char* entry;
        const char* word;
    };
    // The first word is unknown altogether. The second is a known one in the wrong case, which
    // shows that the comparison is case-sensitive. Each undo restores what the table above stored:
    // entry 3 is its third row, with supply.
    const damage damages[] = {
        {"UPDATE transfers SET result = 'maybe' WHERE id = 3", "UPDATE transfers SET result = 'supply' WHERE id = 3",
         "entry 3 ", "\"maybe\""},
        {"UPDATE transfers SET activation2 = 'active' WHERE id = 4",
         "UPDATE transfers SET activation2 = 'ACTIVE' WHERE id = 4", "entry 4 ", "\"active\""},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.change);
        sql(db, d.change);
        // All eight entries hold 2004000 in slot 1, so the damaged one is among those read. A
        // single bad row fails the whole search; it is not skipped, because a list with a silent
        // gap would look complete.
        const auto damaged = store->find("2004000");
        ASSERT_FALSE(damaged);
        EXPECT_EQ(damaged.error().rfind(db.string() + ": the record file is damaged or not a record (" + d.entry, 0), 0U)
            << damaged.error();
        EXPECT_NE(damaged.error().find(d.word), std::string::npos) << damaged.error();
        // Undone at once so that the next case meets its own damage and no other. The same store
        // reads the file again afterwards without being reopened.
        sql(db, d.undo);
        EXPECT_TRUE(store->all());
    }
}

// Why a write failed, which station made it, a list row's columns and the hook's end: settled
// into the claim, kept in the file, read back and exported.
TEST_F(record, a_settled_claim_keeps_its_cause_station_row_and_hook) {
    const failure_cause causes[] = {failure_cause::none,           failure_cause::no_supply,
                                    failure_cause::no_acknowledge, failure_cause::kept_old_contents,
                                    failure_cause::decoder_silent, failure_cause::read_back_differs,
                                    failure_cause::stopped,        failure_cause::interface_lost};
    const fs::path db = dir_ / "causes.sqlite";
    auto store = open(db);
    ASSERT_TRUE(store);
    for (failure_cause cause : causes) {
        SCOPED_TRACE(std::string(record_text(cause)));
        auto e = sample("2004000", transfer_result::fail);
        e.station = "bench2";
        e.list_row = 7;
        // This text is already JSON. entry_json puts it in as an object and not as a quoted
        // string, while the CSV treats it as plain text and doubles each quote in it.
        e.list_columns = R"({"customer":"Fire brigade","label":"7"})";
        ASSERT_TRUE(store->claim(e));
        // A write with no cause is settled as ok; the others are settled as fail, each with its
        // own cause.
        e.result = cause == failure_cause::none ? transfer_result::ok : transfer_result::fail;
        e.cause = cause;
        ASSERT_TRUE(store->settle(e));
        // The hook's end is noted by id after the entry has been settled, so it needs no open
        // claim. The caller's entry is not passed in, so the hook is checked in what all() reads
        // back.
        ASSERT_TRUE(store->note_hook(e.id, "failed (exit 3)"));
        EXPECT_EQ(cause_of(record_text(cause)), cause);
        const std::string json = entry_json(e);
        EXPECT_NE(json.find("\"cause\":\"" + std::string(record_text(cause)) + "\",\"station\":\"bench2\",\"list_row\":7,"
                            "\"list_columns\":{\"customer\":\"Fire brigade\",\"label\":\"7\"}"),
                  std::string::npos)
            << json;
    }
    // No entry has this id, and the note is refused instead of being lost without a word.
    EXPECT_FALSE(store->note_hook(999, "ok"));
    const auto all = store->all();
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), std::size(causes));
    for (std::size_t i = 0; i < std::size(causes); ++i) {
        EXPECT_EQ((*all)[i].cause, causes[i]) << i;
        EXPECT_EQ((*all)[i].station, "bench2");
        EXPECT_EQ((*all)[i].list_row, 7);
        EXPECT_EQ((*all)[i].hook, "failed (exit 3)");
    }
    // Ids start at 1 and the array at 0, so entry 4 holds causes[3].
    EXPECT_EQ(sql_value(db, "SELECT cause FROM transfers WHERE id = 4"), "kept-old-contents");
    const std::string csv = entries_csv(*all);
    EXPECT_NE(csv.find(",cause,station,list_row,list_columns,hook\r\n"), std::string::npos);
    EXPECT_NE(csv.find(",decoder-silent,bench2,7,\"{\"\"customer\"\":\"\"Fire brigade\"\",\"\"label\"\":\"\"7\"\"}\",failed (exit 3)\r\n"),
              std::string::npos)
        << csv;
}

TEST_F(record, export_quotes_what_a_spreadsheet_would_misread) {
    auto e = sample("2004000", transfer_result::ok);
    // The entry is not stored anywhere, so it gets its id by hand.
    e.id = 7;
    e.login = "=cmd";
    const std::string csv = entries_csv({e});
    // A field with a comma or a quote is put in quotes and its own quotes are doubled: a,b "c".cfg
    // becomes "a,b ""c"".cfg". The login below needs only an apostrophe in front and no quotes.
    EXPECT_NE(csv.find(",\"a,b \"\"c\"\".cfg\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",'=cmd,"), std::string::npos) << csv;
    // The first line feed must be the second half of the first CR LF pair, so no bare line feed
    // comes before it.
    EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1);
    const std::string json = entry_json(e);
    EXPECT_NE(json.find("\"file\":\"a,b \\\"c\\\".cfg\""), std::string::npos) << json;
}

// Each cell a spreadsheet would run as a formula, and each byte a terminal would run as a control
// sequence, comes out inert in the login column.
TEST_F(record, export_neutralises_formula_openers_and_control_bytes) {
    struct cell {
        std::string login, written;
    };
    // A tab or carriage return at the start gets the apostrophe and is also spelled out as visible
    // text, so "\t=cmd" ends up as '\x09=cmd. The escape sequence in the "op" case sits behind an
    // ordinary letter, so its bytes are spelled out but no apostrophe is added.
    const cell cells[] = {
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"\t=cmd", "'\\x09=cmd"},
        {"\r=cmd", "'\\x0D=cmd"},
        {"op\x1b]0;title\x07", "op\\x1B]0;title\\x07"},
        {"plain", "plain"},
    };
    for (const cell& c : cells) {
        SCOPED_TRACE(c.login);
        auto e = sample("2004000", transfer_result::ok);
        e.login = c.login;
        const std::string csv = entries_csv({e});
        EXPECT_NE(csv.find(",sim," + c.written + ",,"), std::string::npos) << csv;
        EXPECT_EQ(csv.find('\x1b'), std::string::npos) << csv;
        // Two carriage returns are the line ends of the header and of the one row. A third would
        // be a raw one that got through from the login.
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 2) << csv;
    }
}

TEST_F(record, the_default_place_follows_xdg_state_home) {
    ::setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(default_log_path(), std::string("/srv/state/") + project_name + "/log.sqlite");
    ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the standard says
    ::setenv("HOME", "/home/op", 1);
    EXPECT_EQ(default_log_path(), std::string("/home/op/.local/state/") + project_name + "/log.sqlite");
    // The name is part of the default path, so a change to it would make the program look for its
    // record in a different folder.
    EXPECT_EQ(std::string(project_name), "pager_programmers");
}

TEST_F(record, the_bench_puts_pagers_in_and_takes_them_out_after_a_transfer) {
    virtual_clock clk;
    fs::create_directories(dir_ / "bench");
    // With 007 already in the folder, the pagers taken out later must be numbered from 008 and
    // leave this file alone.
    write_all(dir_ / "bench" / "pager-007.bin", std::vector<std::uint8_t>(370, 0));
    sim_bench_options o;
    o.folder = (dir_ / "bench").string();
    o.pagers = 2;
    o.absent_ns = 1'000'000'000;
    o.idle_ns = 200'000'000;
    sim_bench bench(clk, o);
    auto supplied = [&] { return (bench.read_status() & mask_of(line_id::supply)) != 0; };
    EXPECT_FALSE(supplied());
    // Stepped to 1 ms short of the absence time and then onto it, so the edge itself is checked:
    // at 999 ms the supply is still missing, at 1000 ms it is there.
    clk.advance_ns(999'000'000);
    EXPECT_FALSE(supplied());
    clk.advance_ns(1'000'000);
    EXPECT_TRUE(supplied());
    ASSERT_NE(bench.current(), nullptr);
    // Left alone, the pager stays in.
    clk.advance_ns(5'000'000'000);
    // Five seconds is far beyond the 200 ms idle time, yet the pager stays, since the idle time
    // counts only once the bus has been used.
    EXPECT_TRUE(supplied());
    // The bus taken and released, then quiet: out it comes, kept in the next free file.
    bench.write_data(0xB6);
    bench.write_data(0xB7);
    clk.advance_ns(199'000'000);
    // The idle time runs from the last write to the bus: 199 ms later the pager is still in, and 1
    // ms more takes it out.
    EXPECT_TRUE(supplied());
    clk.advance_ns(1'000'000);
    EXPECT_FALSE(supplied());
    EXPECT_EQ(read_all(dir_ / "bench" / "pager-008.bin").size(), 370U);
    // The second, and then no more: the bench says so when a third would go in.
    clk.advance_ns(1'000'000'000);
    EXPECT_TRUE(supplied());
    bench.write_data(0xB6);
    bench.write_data(0xB7);
    clk.advance_ns(200'000'000);
    EXPECT_FALSE(supplied());
    EXPECT_TRUE(fs::exists(dir_ / "bench" / "pager-009.bin"));
    // Having handed out both pagers is not yet running out. The flag is raised when the absence
    // time has passed and a third is due, and offered() does not count that one.
    EXPECT_FALSE(bench.out_of_pagers());
    clk.advance_ns(1'000'000'000);
    EXPECT_FALSE(supplied());
    EXPECT_TRUE(bench.out_of_pagers());
    EXPECT_EQ(bench.offered(), 2U);
}

TEST_F(record, full_screen_writes_and_reads_are_recorded) {
    auto store = open(dir_ / "log.sqlite");
    ASSERT_TRUE(store);
    running_program prog(kaprog_profile);
    record_context c;
    // A plain pointer: the test keeps the ownership, and the store has to live for as long as
    // transfers are recorded through this context.
    c.store = store.get();
    c.port = "sim";
    c.login = "op";
    record_every_transfer(prog.prog(), c);
    prog.type({key::f1});
    EXPECT_EQ(prog.text(24, 2, 16), " Verifying...ok!");
    prog.type({key::esc, key::of_char('n'), key::f2});
    const auto all = store->all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2U);
    EXPECT_EQ((*all)[0].operation, record_operation::f1);
    EXPECT_EQ((*all)[0].result, transfer_result::ok);
    EXPECT_EQ((*all)[0].addresses[0].number, "2004000");
    EXPECT_EQ((*all)[0].addresses[1].type, address_type::public_address);
    programmer& p = prog.prog();
    // The recorded hash covers the bytes a configuration file with these contents would have,
    // built from the programmer's write buffers. F2 has run by now, so the check also relies on
    // the read leaving those buffers alone.
    EXPECT_EQ((*all)[0].sha256, sha256_hex(config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3)));
    EXPECT_EQ((*all)[1].operation, record_operation::f2);
    EXPECT_EQ((*all)[1].result, transfer_result::ok);
    EXPECT_EQ((*all)[1].addresses[0].number, "2004000");
    EXPECT_TRUE(c.unrecorded.empty());
}

// F1 claims its write and settles it into the same entry; on an address an open claim holds it
// moves no line, ends the way a write cut short does, and says why when the program ends.
TEST_F(record, f1_on_an_address_of_an_open_claim_is_not_started) {
    auto store = open(dir_ / "log.sqlite");
    ASSERT_TRUE(store);
    // Stands for a batch that died during its write: the claim is made and no result ever follows.
    auto crashed = sample("2004000", transfer_result::ok);
    crashed.operation = record_operation::batch;
    ASSERT_TRUE(store->claim(crashed));
    running_program prog(kaprog_profile);
    record_context c;
    c.store = store.get();
    record_every_transfer(prog.prog(), c);
    prog.type({key::f1});
    EXPECT_EQ(prog.text(24, 2, 23), " Write to pager...fail!") << prog.text(24);
    EXPECT_EQ(prog.pager().changes, 0U) << "no line moved";
    auto all = store->all();
    ASSERT_TRUE(all);
    // The refused F1 adds no entry. It shows up in the report for the end of the program, which
    // names the address in the way and the option that frees it.
    EXPECT_EQ(all->size(), 1U);
    const std::string report = unrecorded_report(c);
    EXPECT_NE(report.find("F1 (2004000, 2004008, 2004016, 2004024) was not started: address 2004000 is claimed"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("--log-release 2004000"), std::string::npos) << report;

    // Released, the same key writes, and its claim takes its result.
    ASSERT_TRUE(store->release("2004000", "op", "2026-12-24T08:00:00.000Z"));
    // The same session goes on without a restart, so the release made through the store must be
    // noticed at the next F1.
    prog.type({key::esc, key::of_char('n'), key::f1});
    EXPECT_EQ(prog.text(24, 2, 16), " Verifying...ok!");
    all = store->all();
    ASSERT_TRUE(all);
    // The released claim stays in the file as the first entry, and F1 gets a new one after it.
    ASSERT_EQ(all->size(), 2U);
    EXPECT_EQ((*all)[1].operation, record_operation::f1);
    EXPECT_EQ((*all)[1].result, transfer_result::ok);
    // Back to 0 once the result is in, so the context does not hold on to a claim that is already
    // settled.
    EXPECT_EQ(c.claim, 0);
    EXPECT_TRUE(c.unrecorded.empty());
}

TEST_F(record, a_full_screen_transfer_the_record_cannot_take_is_kept_for_the_end) {
    running_program prog(kaprog_profile, {.no_supply = true});
    record_context c;
    // The context gets no store, only the reason why it could not be opened. The transfer must
    // still run, and that reason heads the report, followed by the entry as JSON so that it is not
    // lost.
    c.opened = outcome::failure("/x/log.sqlite: the record file is damaged or not a record (file is not a database)");
    record_every_transfer(prog.prog(), c);
    prog.type({key::f1});
    // The screen says what it always says.
    EXPECT_NE(prog.text(24).find(std::string(kaprog_profile.messages[14]).substr(1, 20)), std::string::npos);
    ASSERT_EQ(c.unrecorded.size(), 1U);
    EXPECT_EQ(c.unrecorded[0].result, transfer_result::supply);
    const std::string report = unrecorded_report(c);
    EXPECT_EQ(report.rfind("/x/log.sqlite: the record file is damaged", 0), 0U) << report;
    EXPECT_NE(report.find("{\"time_utc\":"), std::string::npos) << report;
    EXPECT_NE(report.find("\"operation\":\"F1\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"result\":\"supply\""), std::string::npos) << report;
}


// A stop asked for while the second pager is being written: the transfer ends at a safe point,
// is recorded as interrupted, and nothing steps.
TEST_F(record, a_batch_stopped_during_a_transfer_records_it_interrupted_and_keeps_the_addresses) {
    const std::string file = (dir_ / "batch.cfg").string();
    {
        running_program maker(kaprog_profile);
        programmer& m = maker.prog();
        m.cfg.wri_format = 1;
        // The encoder fills the buffers that are packed into the file on the next line, so it has
        // to run first and succeed.
        ASSERT_EQ(encode_for_pager(m), encode_result::done);
        ASSERT_TRUE(save_file_atomic(file, config_file_bytes(m.databufout, m.warray1, m.warray2, m.warray3)));
    }
    auto store = open(dir_ / "log.sqlite");
    ASSERT_TRUE(store);
    virtual_clock clk;
    sim_bench_options o;
    o.folder = (dir_ / "bench").string();
    o.pagers = 3;
    sim_bench bench(clk, o);
    class mid_second_pager final : public stop_query {
    public:
        explicit mid_second_pager(sim_bench& b) : bench_(b) {}
        // True only while the second pager is in and its change count has reached 2, so the stop
        // falls inside a transfer and not between two. The answer is not remembered: with no pager
        // in, it is false again.
        bool stop_requested() override {
            return bench_.offered() == 2 && bench_.current() != nullptr && bench_.current()->changes >= 2;
        }

    private:
        sim_bench& bench_;
    } stop(bench);
    // Keeps the result lines, which the test compares, and drops everything else the batch would
    // print.
    class quiet final : public batch_reporter {
    public:
        void say(const std::string&) override {}
        void result(const std::string& line) override { lines.push_back(line); }
        void progress(unsigned) override {}
        void progress_done() override {}
        void repeating(const write_result&) override {}
        std::vector<std::string> lines;
    } out;
    test::scripted_console con;
    programmer p(kaprog_profile, con, bench, clk);
    initram(p);
    ASSERT_TRUE(load_config_file(p, file));
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    // The stop query is handed over twice: here to the bus, so that a running transfer can end
    // early, and below to the batch, so that it does not go on to the next pager.
    p.bus.stop = &stop;
    record_context c;
    c.store = store.get();
    c.batch_id = "b1";
    batch_summary s;
    run_batch(p, c, {file, 0, false, &stop}, out, s);
    EXPECT_TRUE(s.stopped);
    // Of the three pagers on the bench the first is verified, the second is cut short and the
    // third gets no entry, which is why the record holds two.
    EXPECT_EQ(s.verified, 1U);
    ASSERT_EQ(out.lines.size(), 3U);
    EXPECT_EQ(out.lines[1], "pager 2: interrupted; take the pager out, its addresses stay for the next pager");
    const auto all = store->all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2U);
    EXPECT_EQ((*all)[0].result, transfer_result::ok);
    EXPECT_EQ((*all)[1].result, transfer_result::interrupted);
    // The addresses had moved on from the first pager to 2004001 for the second, and the
    // interrupted entry names the number that was being written.
    EXPECT_EQ((*all)[1].addresses[0].number, "2004001");
    // The file holds the addresses of the pager that was cut short: a new batch starts with them.
    running_program reader(kaprog_profile);
    programmer& r = reader.prog();
    ASSERT_TRUE(load_config_file(r, file));
    conv_databufin(r.prof, r.cfg, {r.databufin, r.rarray1, r.rarray2, r.rarray3});
    EXPECT_EQ(std::string(r.cfg.address[0].pn.data(), 7), "2004001");
}

}  // namespace
}  // namespace pgm::test
