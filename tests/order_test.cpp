// Orders: a batch from a job list, a dry run, the summary of the record and the command run after
// each pager, through the real programs on the simulated bench with their SQLite record.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "tests/batch_fixture.h"

namespace pgm::test {
namespace {

// kaprog's default file: address 2..4 public on frame 0, so address 1 of every row is on frame 0.
const char* const five_rows =
    "address1,address2,type2,customer,label\r\n"
    "1200400,,,Fire brigade,\"Unit 1, \"\"north\"\"\"\r\n"
    "1200408,2004040,PUBLIC,Fire brigade,Unit 2\r\n"
    "1200416,,,Hospital,\"two\nlines\"\r\n"
    "1200424,,,Hospital,Ward 4\r\n"
    "1200432,,,Hospital,Ward 5\r\n";
const char* const five_first[] = {"1200400", "1200408", "1200416", "1200424", "1200432"};

class order : public batch {
protected:
    fs::path list(const std::string& text, const std::string& name = "order.csv") {
        const fs::path f = dir_ / name;
        write_all(f, std::vector<std::uint8_t>(text.begin(), text.end()));
        return f;
    }
    // Every file under the test's folder with its bytes: what "nothing changes on disk" compares.
    std::map<std::string, std::vector<std::uint8_t>> disk() const {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.is_regular_file()) files[e.path().string()] = read_all(e.path());
        return files;
    }
    std::string text(const fs::path& f) const {
        const auto b = read_all(f);
        return {b.begin(), b.end()};
    }
};

TEST_F(order, a_list_programs_a_pager_a_row_and_gives_a_failed_row_to_the_next_pager) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    const auto file_before = read_all(file);
    const fs::path l = list(five_rows);
    auto r = run(batch_command(p, file, "--sim-pagers 6 --sim-fault eeprom-wp@3 --list " + l.string()));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("row 3 of 5: fail ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the row goes to the next pager"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("batch done: 5 verified, 1 failed; rows done: 5 of 5; every row done"), std::string::npos)
        << r.out;
    // A listed batch never steps FILE: it gives everything but the addresses.
    EXPECT_EQ(read_all(file), file_before);
    auto rows = records();
    ASSERT_EQ(rows.size(), 6U);
    const std::int64_t list_rows[] = {1, 2, 3, 3, 4, 5};
    const transfer_result results[] = {transfer_result::ok, transfer_result::ok, transfer_result::fail,
                                       transfer_result::ok, transfer_result::ok, transfer_result::ok};
    const char* labels[] = {"Unit 1, \"north\"", "Unit 2", "two\nlines", "two\nlines", "Ward 4", "Ward 5"};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].list_row, list_rows[i]);
        EXPECT_EQ(rows[i].result, results[i]);
        EXPECT_EQ(rows[i].addresses[0].number, five_first[list_rows[i] - 1]);
        const auto columns = nlohmann::json::parse(rows[i].list_columns);
        EXPECT_EQ(columns.size(), 2U) << rows[i].list_columns;
        EXPECT_EQ(columns.value("label", ""), labels[i]);
        EXPECT_EQ(columns.value("customer", ""), i < 2 ? "Fire brigade" : "Hospital");
        EXPECT_TRUE(rows[i].hook.empty());
    }
    // The pagers hold their rows: the write-protected third kept nothing, the fourth got row 3.
    EXPECT_EQ(read_all(pager_file(3))[0], 0xFF);
    const int pager_of_row[] = {1, 2, 4, 5, 6};
    for (int row = 0; row < 5; ++row) {
        const auto held = addresses(p, pager_file(pager_of_row[row]));
        EXPECT_EQ(held[0], five_first[row]) << row;
        // Row 2 names its own address 2; the others keep FILE's.
        EXPECT_EQ(held[1], row == 1 ? "2004040" : "2004008") << row;
        EXPECT_EQ(held[2], "2004016") << row;
    }
    // Run again: every row is done, no pager is asked for.
    auto again = run(batch_command(p, file, "--sim-pagers 1 --list " + l.string()));
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_NE(again.out.find("rows 1..5 are done in the record; every row is done"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("insert a pager"), std::string::npos) << again.out;
    EXPECT_EQ(records().size(), 6U);
}

TEST_F(order, a_list_with_an_error_stops_before_the_first_pager_naming_row_and_column) {
    const program& p = programs[0];
    struct c {
        const char* what;
        std::string csv;
        std::string message;
    };
    const std::string head = "address1,customer\n";
    std::string six_rows = head;
    for (int i = 0; i < 6; ++i) six_rows += "12004" + std::to_string(i * 8 + 10) + ",x\n";
    const c cases[] = {
        {"a 6-digit address in row 7", six_rows + "120040,x\n",
         "order.csv row 7, column address1: \"120040\" is not an address: seven digits"},
        {"address5", "address1,address5\n1200400,2004000\n",
         "order.csv header, column 2: \"address5\" is not a column of ours (did you mean address1..address4?)"},
        {"adress1", "adress1,customer\n1200400,x\n",
         "order.csv header, column 1: \"adress1\" is not a column of ours (did you mean address1?)"},
        {"activ2", "address1,activ2\n1200400,ACTIVE\n", "\"activ2\" is not a column of ours"},
        {"a duplicate address", head + "1200400,a\n1200408,b\n1200416,c\n1200400,d\n",
         "order.csv row 4, column address1: 1200400 is a private address of row 1, column address1 too"},
        {"a private address 2 that is another row's address 1", "address1,address2,type2\n1200400,,\n1200408,1200400,PRIVATE\n",
         "order.csv row 2, column address2: 1200400 is a private address of row 1, column address1 too"},
        {"no header row", "1200400,x\n1200408,y\n", "order.csv header: no column address1; a job list starts with its header row"},
        {"a quote left open", head + "1200400,\"open\n1200408,y\n", "order.csv row 1, column 2: a quoted field is not closed"},
        {"a stray quote", head + "1200400,ab\"c\n", "order.csv row 1, column 2: a quote inside an unquoted field"},
        {"a field too many", head + "1200400,x,y\n", "order.csv row 1: 3 fields where the header has 2"},
        {"an empty address 1", head + ",x\n", "order.csv row 1, column address1: empty"},
        {"a public address 1", "address1,type1\n1200400,PUBLIC\n", "order.csv row 1, column type1: address 1 is always PRIVATE"},
        {"a type that is none", "address1,type2\n1200400,PRIVAT\n", "column type2: \"PRIVAT\" is not a type: PRIVATE or PUBLIC"},
        {"a column named twice", "address1,label,Label\n1200400,a,b\n", "\"Label\" is named twice"},
        {"two columns for one variable", "address1,label text,label_text\n1200400,a,b\n",
         "\"label_text\" and \"label text\" would both be PAGER_COL_LABEL_TEXT"},
        {"only a header", head, "order.csv: no rows under the header"},
        {"a row the encoder refuses", head + "1200400,a\n1200401,b\n",
         "order.csv row 2: the addresses 1200401, 2004008, 2004016, 2004024 cannot be written: "},
    };
    const fs::path file = config(p, 1);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        const fs::path l = list(k.csv);
        auto r = run(batch_command(p, file, "--sim-pagers 2 --list " + l.string()));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
        EXPECT_EQ(pager_files(), 0U);
        EXPECT_TRUE(records().empty());
    }
}

TEST_F(order, a_list_stopped_by_ctrl_c_at_row_3_goes_on_at_row_3) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    const fs::path l = list(five_rows);
    const pid_t pid = spawn({p.path, "--fast", "--port", "sim-bench:" + (dir_ / "bench").string(), "--batch",
                             file.string(), "--list", l.string(), "--log", db().string(), "--sim-pagers", "5"},
                            (dir_ / "slow.out").string(), (dir_ / "slow.err").string());
    // The stop comes while row 3 is being written.
    const bool writing_row_3 = eventually(
        [&] {
            const std::string err = text(dir_ / "slow.err");
            const std::size_t at = err.find("row 3 of 5: insert a pager");
            return at != std::string::npos && err.find("writing 10%", at) != std::string::npos;
        },
        60s);
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_for_exit(pid, 60s), 128 + SIGINT) << slow_output();
    ASSERT_TRUE(writing_row_3) << slow_output();
    EXPECT_NE(slow_output().find("row 3 of 5: interrupted; take the pager out, the row stays for the next pager"),
              std::string::npos)
        << slow_output();
    auto first = records();
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(first[2].list_row, 3);
    EXPECT_EQ(first[2].result, transfer_result::interrupted);

    auto r = run(batch_command(p, file, "--sim-pagers 3 --list " + l.string()));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("rows 1..2 are done in the record; the batch goes on at row 3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("row 1 of 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("batch done: 3 verified, 0 failed; rows done: 5 of 5"), std::string::npos) << r.out;
    auto rows = records();
    ASSERT_EQ(rows.size(), 6U);
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(rows[i].list_row, static_cast<std::int64_t>(i)) << i;
        EXPECT_EQ(rows[i].result, transfer_result::ok) << i;
    }
    // The bench numbered on after the interrupted pager 3: pagers 4..6 hold rows 3..5.
    for (int n = 4; n <= 6; ++n) EXPECT_EQ(address1(p, pager_file(n)), five_first[n - 2]) << n;
}

TEST_F(order, a_dry_run_marks_what_the_record_holds_and_the_encoder_refuses_and_changes_nothing) {
    // The record already holds 2004000 and 2004001, written from another file.
    const fs::path earlier = config(programs[0], 1, "earlier.cfg");
    ASSERT_EQ(run(batch_command(programs[0], earlier, "--sim-pagers 2 --count 2")).code, 0);
    ASSERT_EQ(records().size(), 2U);
    struct c {
        const char* what;
        const program& prog;
        std::string options;
        int code;
        std::vector<std::string> lines;
    };
    const fs::path stepped = config(programs[0], 1, "stepped.cfg");
    const fs::path k01 = config(programs[2], 1, "k01.cfg", 2004096 - 96);  // 2004000: steps into a collision
    const fs::path l = list("address1,customer\n1200400,a\n2004000,b\n1200401,c\n1200416,d\n", "dry.csv");
    const fs::path clean = list("address1,customer\n1200400,a\n1200408,b\n", "clean.csv");
    const c cases[] = {
        {"stepped over used addresses", programs[0], "--batch " + stepped.string() + " --count 3", 1,
         {"pager 1 of 3: 2004000, 2004008, 2004016, 2004024 -- held: address 2004000 was already written to a pager "
          "that verified: ",
          "pager 2 of 3: 2004001, 2004009, 2004016, 2004024 -- held: address 2004001 was already written",
          "pager 3 of 3: 2004002, 2004010, 2004016, 2004024\n",
          "dry run: 1 pager would be written, 2 marked above would not; nothing was written, claimed or recorded"}},
        {"kaprog01 stepping into its fixed-base collision", programs[2], "--batch " + k01.string() + " --count 2 --no-log", 1,
         {"pager 1 of 2: 2004000, 2004008, 2004016, 2004024\n",
          "pager 2 of 2: 2004001, 2004001, 2004009, 2004017 -- refused by the encoder: address 1: Same address error!",
          "dry run: 1 pager would be written, 1 marked above would not"}},
        {"a list", programs[0], "--batch " + stepped.string() + " --list " + l.string(), 1,
         {"row 1 of 4: 1200400, 2004008, 2004016, 2004024\n",
          "row 2 of 4: 2004000, 2004008, 2004016, 2004024 -- held: address 2004000 was already written",
          "row 3 of 4: 1200401, 2004008, 2004016, 2004024 -- refused by the encoder: address 1: Frames of Adr 1 & 2",
          "row 4 of 4: 1200416, 2004008, 2004016, 2004024\n", "dry run: 2 pagers would be written, 2 marked above"}},
        {"a list that could go whole", programs[0], "--batch " + stepped.string() + " --list " + clean.string(), 0,
         {"row 1 of 2: 1200400, ", "row 2 of 2: 1200408, ", "dry run: 2 pagers would be written; nothing was"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto before = disk();
        auto r = run(std::string(k.prog.path) + " --virtual-time --port sim-bench:" + (dir_ / "bench").string() +
                     " --sim-pagers 5 --dry-run " + k.options + (k.options.find("--no-log") == std::string::npos ? " --log " + db().string() : ""));
        EXPECT_EQ(r.code, k.code) << r.out;
        for (const auto& line : k.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
        const auto after = disk();
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(before.count(name) == 1 && before.at(name) == bytes) << name << " changed";
        for (const auto& [name, bytes] : before) EXPECT_EQ(after.count(name), 1U) << name << " is gone";
    }
    EXPECT_EQ(records().size(), 2U);
    // A stepped dry run has no end of its own.
    auto endless = run(std::string(programs[0].path) + " --dry-run --batch " + stepped.string());
    EXPECT_EQ(endless.code, 2) << endless.out;
    EXPECT_NE(endless.out.find("--dry-run of a stepped batch needs --count N"), std::string::npos) << endless.out;
}

}  // namespace
}  // namespace pgm::test
