// Orders: a batch from a job list, a dry run, the summary of the record and the command run after
// each pager, through the real programs on the simulated bench with their SQLite record.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "os/station.h"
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
// Address 1 of each row above, in row order, so row n is at index n - 1; the two tables have to
// change together. The numbers go up by 8, which leaves the frame (address modulo 8) at 0
// throughout: 1200400 and 1200408 both divide by 8.
const char* const five_first[] = {"1200400", "1200408", "1200416", "1200424", "1200432"};

// Adds to the batch fixture the means to write a job list into dir_ and to read back what a run
// left there. Tests use it in one pattern: write FILE and the list, run the program, then compare
// its output, the entries from records() and the simulated pagers' files, which have to agree with
// each other.
class order : public batch {
protected:
    // Writes the text byte for byte, so CR LF line ends, line breaks inside quotes and control
    // bytes reach the program's own parser unchanged. The default name matters: the messages
    // expected for a faulty list begin with "order.csv". Tests that need two lists at once pass a
    // name of their own.
    fs::path list(const std::string& text, const std::string& name = "order.csv") {
        const fs::path f = dir_ / name;
        write_all(f, std::vector<std::uint8_t>(text.begin(), text.end()));
        return f;
    }
    // Every file under the test's folder with its bytes: what "nothing changes on disk" compares.
    std::map<std::string, std::vector<std::uint8_t>> disk() const {
        // Keyed by full path, so a snapshot taken before a run can be compared with one taken
        // after it, file by file.
        std::map<std::string, std::vector<std::uint8_t>> files;
        // Only regular files enter the map; directories are walked through but leave no entry of
        // their own.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.is_regular_file()) files[e.path().string()] = read_all(e.path());
        return files;
    }
    // The whole file as a string, line breaks and control bytes included, for searching output and
    // comparing what a hook wrote.
    std::string text(const fs::path& f) const {
        const auto b = read_all(f);
        return {b.begin(), b.end()};
    }
};

// Five rows need six pagers here because the fault spoils the third. Row 3 fails on pager 3 and is
// written again on pager 4, which moves rows 4 and 5 to pagers 5 and 6. The exit code is still 0:
// what counts is that every row got done, not that every pager did.
TEST_F(order, a_list_programs_a_pager_a_row_and_gives_a_failed_row_to_the_next_pager) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    // Taken before the run, to compare FILE with afterwards.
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
    // The row each of the six entries belongs to, in the order written. Row 3 is there twice,
    // first with the failure and then with the success, so five_first[3 - 1], 1200416, is expected
    // for entries 2 and 3 alike.
    const std::int64_t list_rows[] = {1, 2, 3, 3, 4, 5};
    const transfer_result results[] = {transfer_result::ok, transfer_result::ok, transfer_result::fail,
                                       transfer_result::ok, transfer_result::ok, transfer_result::ok};
    // The labels as parsed: the doubled quotes of the CSV have become single ones, the outer
    // quotes are gone, and the line break inside row 3's field is kept as part of the value.
    const char* labels[] = {"Unit 1, \"north\"", "Unit 2", "two\nlines", "two\nlines", "Ward 4", "Ward 5"};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].list_row, list_rows[i]);
        EXPECT_EQ(rows[i].result, results[i]);
        EXPECT_EQ(rows[i].addresses[0].number, five_first[list_rows[i] - 1]);
        // Only the columns the program has no setting for are kept as JSON, here customer and
        // label. A size of 2 proves that address1, address2 and type2 were taken as settings and
        // not stored a second time.
        const auto columns = nlohmann::json::parse(rows[i].list_columns);
        EXPECT_EQ(columns.size(), 2U) << rows[i].list_columns;
        EXPECT_EQ(columns.value("label", ""), labels[i]);
        EXPECT_EQ(columns.value("customer", ""), i < 2 ? "Fire brigade" : "Hospital");
        EXPECT_TRUE(rows[i].hook.empty());
    }
    // The pagers hold their rows: the write-protected third kept nothing, the fourth got row 3.
    EXPECT_EQ(read_all(pager_file(3))[0], 0xFF);
    // Pager 3 is left out because its write failed, so from row 3 on the pager number is one
    // higher than the row: index 2, which is row 3, is on pager 4.
    const int pager_of_row[] = {1, 2, 4, 5, 6};
    for (int row = 0; row < 5; ++row) {
        const auto held = addresses(p, pager_file(pager_of_row[row]));
        EXPECT_EQ(held[0], five_first[row]) << row;
        // Row 2 names its own address 2; the others keep FILE's.
        EXPECT_EQ(held[1], row == 1 ? "2004040" : "2004008") << row;
        // The list has no address3 column, so address 3 comes from FILE for every row.
        EXPECT_EQ(held[2], "2004016") << row;
    }
    // Run again: every row is done, no pager is asked for.
    auto again = run(batch_command(p, file, "--sim-pagers 1 --list " + l.string()));
    // Nothing left to do counts as success. The rows are found done through the record alone,
    // which is why the run has to be given the same list and the same record, and why the six
    // entries stay six.
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_NE(again.out.find("rows 1..5 are done in the record; every row is done"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("insert a pager"), std::string::npos) << again.out;
    EXPECT_EQ(records().size(), 6U);
}

// A list is checked as a whole before any pager is touched, so a fault in the last row must stop
// the batch as surely as one in the first. Each case expects exit code 1, a message that says
// where the fault is, and no prompt, no pager file and no entry in the record.
TEST_F(order, a_list_with_an_error_stops_before_the_first_pager_naming_row_and_column) {
    const program& p = programs[0];
    // One faulty list: what is wrong with it, its full text, and the part of the message that must
    // appear.
    struct c {
        const char* what;
        std::string csv;
        std::string message;
    };
    const std::string head = "address1,customer\n";
    // Six good rows, to put the bad one at row 7; rows are counted from the line after the header.
    // The + 10 keeps the ending at two digits, giving 1200410, 1200418 and so on to 1200450.
    // Without it the first would be "12004" + "0", only six digits and a fault of its own.
    std::string six_rows = head;
    for (int i = 0; i < 6; ++i) six_rows += "12004" + std::to_string(i * 8 + 10) + ",x\n";
    // Several cases turn on a detail. Repeated addresses are an error only when private, since all
    // rows may share FILE's public ones. Label and label clash because case does not tell columns
    // apart, and "label text" and "label_text" because a hook would get both under one variable
    // name. An open quote is reported at the row where it opens, not at the end of the text it
    // swallows. In the last case each row is well formed, but 1200401 is on frame 1 while address
    // 2 is on frame 0, so only the encoder refuses it.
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
        {"a control byte in a value, shown escaped", head + "12004\x1b[2J,x\n", "\"12004\\x1B[2J\" is not an address"},
        {"a row the encoder refuses", head + "1200400,a\n1200401,b\n",
         "order.csv row 2: the addresses 1200401, 2004008, 2004016, 2004024 cannot be written: "},
    };
    // One FILE serves all the cases, so the list is the only thing that differs between them.
    const fs::path file = config(p, 1);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts with no bench and no record. The checks below for no pager files and no
        // entries then speak of this case alone, and no earlier entry can make a row look done or
        // an address held.
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        const fs::path l = list(k.csv);
        auto r = run(batch_command(p, file, "--sim-pagers 2 --list " + l.string()));
        // A faulty list gives 1; the code 2 seen in other tests stands for a command line that
        // cannot be accepted.
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
        // The value with the control byte must be shown as the four characters \x1B; a raw escape
        // byte in the output would be carried out by the terminal.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        EXPECT_EQ(pager_files(), 0U);
        EXPECT_TRUE(records().empty());
    }
}

TEST_F(order, a_list_stopped_by_ctrl_c_at_row_3_goes_on_at_row_3) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    const fs::path l = list(five_rows);
    // Started with spawn rather than run because the test needs the process id to send the signal
    // while the batch is working. Its error output goes to a file that can be read as it grows.
    const pid_t pid = spawn({p.path, "--fast", "--port", "sim-bench:" + (dir_ / "bench").string(), "--batch",
                             file.string(), "--list", l.string(), "--log", db().string(), "--sim-pagers", "5"},
                            (dir_ / "slow.out").string(), (dir_ / "slow.err").string());
    // The stop comes while row 3 is being written.
    const bool writing_row_3 = eventually(
        [&] {
            const std::string err = text(dir_ / "slow.err");
            // The search for the progress mark begins at row 3's prompt, since rows 1 and 2 have
            // left their own "writing 10%" earlier in the same file. Without that start the signal
            // could come too soon.
            const std::size_t at = err.find("row 3 of 5: insert a pager");
            return at != std::string::npos && err.find("writing 10%", at) != std::string::npos;
        },
        60s);
    ::kill(pid, SIGINT);
    // An exit after a signal is reported as 128 plus its number, so 130 for SIGINT. The process is
    // waited for before the next line may end the test, so that a missed moment leaves no batch
    // running behind it.
    EXPECT_EQ(wait_for_exit(pid, 60s), 128 + SIGINT) << slow_output();
    ASSERT_TRUE(writing_row_3) << slow_output();
    EXPECT_NE(slow_output().find("row 3 of 5: interrupted; take the pager out, the row stays for the next pager"),
              std::string::npos)
        << slow_output();
    EXPECT_NE(slow_output().find("batch stopped: 2 verified, 0 failed, 1 interrupted; rows done: 2 of 5"),
              std::string::npos)
        << slow_output();
    // Rows 1 and 2 and the interrupted attempt at row 3. The attempt is recorded, but it does not
    // make the row done.
    auto first = records();
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(first[2].list_row, 3);
    EXPECT_EQ(first[2].result, transfer_result::interrupted);

    // Three pagers are just enough for rows 3, 4 and 5. If the batch began again at row 1 it would
    // run out, and the summary line would not say 5 of 5.
    auto r = run(batch_command(p, file, "--sim-pagers 3 --list " + l.string()));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("rows 1..2 are done in the record; the batch goes on at row 3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("row 1 of 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("batch done: 3 verified, 0 failed; rows done: 5 of 5"), std::string::npos) << r.out;
    auto rows = records();
    ASSERT_EQ(rows.size(), 6U);
    // The first three entries are from the stopped run, so entries 3 to 5 are rows 3 to 5 and the
    // index happens to equal the row number. Row 3 has two entries in all, interrupted and then
    // ok.
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(rows[i].list_row, static_cast<std::int64_t>(i)) << i;
        EXPECT_EQ(rows[i].result, transfer_result::ok) << i;
    }
    // The bench numbered on after the interrupted pager 3: pagers 4..6 hold rows 3..5.
    for (int n = 4; n <= 6; ++n) EXPECT_EQ(address1(p, pager_file(n)), five_first[n - 2]) << n;
}

// A batch killed in the middle of row 1 leaves its open claim: a list cannot step past it, so the
// batch started again stops, naming how to free it, and goes on at row 1 once it is freed.
TEST_F(order, a_row_whose_write_was_cut_off_by_a_crash_waits_for_its_claim_to_be_released) {
    // The steps must stay in this order: the crash leaves the claim, the batch and the dry run
    // both meet it, the release frees it, and only then can the list go through.
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    const fs::path l = list(five_rows);
    kill_mid_write({p.path, "--port", "sim-bench:" + (dir_ / "bench").string(), "--batch", file.string(), "--list",
                    l.string(), "--log", db().string(), "--sim-pagers", "1"});
    // The refusal comes before the prompt, so nobody is asked to insert a pager for a row that
    // cannot be written. A list does not skip to row 2 either, and the exit code is 1.
    auto refused = run(batch_command(p, file, "--sim-pagers 1 --list " + l.string()));
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_NE(refused.out.find("row 1 of 5: pager refused: address 1200400 is claimed by a write whose end was never "
                               "recorded"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("--log-release 1200400 frees it"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("insert a pager"), std::string::npos) << refused.out;
    // The dry run marks it too.
    auto dry = run(batch_command(p, file, "--sim-pagers 1 --dry-run --list " + l.string()));
    EXPECT_EQ(dry.code, 1) << dry.out;
    EXPECT_NE(dry.out.find("row 1 of 5: 1200400, 2004008, 2004016, 2004024 -- claimed or held: address 1200400 is "
                           "claimed by a write whose end was never recorded"),
              std::string::npos)
        << dry.out;
    // The release takes address 1 of the claimed write and does not delete its entry; the entry
    // stays in the record with the result released.
    ASSERT_EQ(run(log_job(p, "--log-release 1200400")).code, 0);
    auto r = run(batch_command(p, file, "--sim-pagers 5 --list " + l.string()));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("row 1 of 5: ok (1200400, "), std::string::npos) << r.out;
    auto rows = records();
    // The released claim and five verified writes. The first entry still names row 1, yet the row
    // was not taken as done, so the list began with it.
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_EQ(rows[0].result, transfer_result::released);
    EXPECT_EQ(rows[0].list_row, 1);
}

// Each case is a dry run over a record that already holds two verified writes, with a snapshot of
// the folder on either side. The exit code tells whether the whole batch could go through: 0 when
// no pager is marked, 1 as soon as one is.
TEST_F(order, a_dry_run_marks_what_the_record_holds_and_the_encoder_refuses_and_changes_nothing) {
    // The record already holds 2004000 and 2004001, written from another file.
    const fs::path earlier = config(programs[0], 1, "earlier.cfg");
    ASSERT_EQ(run(batch_command(programs[0], earlier, "--sim-pagers 2 --count 2")).code, 0);
    ASSERT_EQ(records().size(), 2U);
    // One dry run: the program, its options, the exit code and pieces of output that must all
    // appear. Options without --no-log get the shared record added in the loop.
    struct c {
        const char* what;
        const program& prog;
        std::string options;
        int code;
        std::vector<std::string> lines;
    };
    const fs::path stepped = config(programs[0], 1, "stepped.cfg");
    const fs::path k01 = config(programs[2], 1, "k01.cfg", 2004096 - 96);  // 2004000: steps into a collision
    // One row of each kind: 1200400 and 1200416 can be written, 2004000 is held by the record and
    // 1200401 is refused by the encoder. That makes the "2 pagers, 2 marked" expected below.
    const fs::path l = list("address1,customer\n1200400,a\n2004000,b\n1200401,c\n1200416,d\n", "dry.csv");
    const fs::path clean = list("address1,customer\n1200400,a\n1200408,b\n", "clean.csv");
    // In the stepped case addresses 1 and 2 go up together while 3 and 4 stay. 2004000 and 2004001
    // are held, so of three pagers only 2004002 is left. The kaprog01 case runs with --no-log, so
    // 2004000 passes there; its second pager fails because address 1 steps to 2004001, which is
    // its address 2 as well. With --count 1 the list ends before its held second row, so the same
    // list gives 0 instead of 1.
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
        {"the first rows of a list, as --count takes them", programs[0],
         "--batch " + stepped.string() + " --list " + l.string() + " --count 1", 0,
         {"row 1 of 4: 1200400, ", "dry run: 1 pager would be written; nothing was"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Taken inside the loop, so each case is compared with the state just before it.
        const auto before = disk();
        auto r = run(std::string(k.prog.path) + " --virtual-time --port sim-bench:" + (dir_ / "bench").string() +
                     " --sim-pagers 5 --dry-run " + k.options + (k.options.find("--no-log") == std::string::npos ? " --log " + db().string() : ""));
        EXPECT_EQ(r.code, k.code) << r.out;
        for (const auto& line : k.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << r.out;
        const auto after = disk();
        // This direction finds files that are new or whose bytes differ; the loop after it finds
        // files that have gone. Both are needed for "nothing changed".
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(before.count(name) == 1 && before.at(name) == bytes) << name << " changed";
        for (const auto& [name, bytes] : before) EXPECT_EQ(after.count(name), 1U) << name << " is gone";
    }
    EXPECT_EQ(records().size(), 2U);
    // A record that is not there yet holds nothing, and the dry run does not make it.
    const fs::path no_record = dir_ / "none" / "log.sqlite";
    auto fresh = run(std::string(programs[0].path) + " --dry-run --count 2 --batch " + stepped.string() + " --log " +
                     no_record.string());
    EXPECT_EQ(fresh.code, 0) << fresh.out;
    EXPECT_NE(fresh.out.find("dry run: 2 pagers would be written"), std::string::npos) << fresh.out;
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    // A stepped dry run has no end of its own.
    auto endless = run(std::string(programs[0].path) + " --dry-run --batch " + stepped.string());
    EXPECT_EQ(endless.code, 2) << endless.out;
    EXPECT_NE(endless.out.find("--dry-run of a stepped batch needs --count N"), std::string::npos) << endless.out;
}

// The batch as a process with argv of its own (a hook's command holds quotes and $), its output
// into files; the exit code.
int run_batch_with(const program& p, const fs::path& dir, std::vector<std::string> extra) {
    // The program's path comes first, as argv[0], and the options of the case are appended after
    // the common ones. Bench and record lie in the test's folder, where records() and the pager
    // checks look for them.
    std::vector<std::string> args = {p.path, "--virtual-time", "--port", "sim-bench:" + (dir / "bench").string(),
                                     "--log", (dir / "log.sqlite").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The same two files are used on every call, so a test that calls this in a loop has to look
    // at the output before the next call. The batch gets 60 s to end.
    return wait_for_exit(spawn(args, (dir / "slow.out").string(), (dir / "slow.err").string()), 60s);
}

// Pager 2 is write-protected, so row 1 succeeds, row 2 fails and then succeeds on pager 3. That
// runs both kinds of hook and gives three entries, each with a file written by its own hook.
TEST_F(order, a_hook_gets_the_pagers_facts_in_its_environment_and_never_in_its_command) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    // Values a shell would run, or a terminal would obey, if they reached either as text.
    const std::string sneaky = "$(touch " + (dir_ / "pwned").string() + "); `touch " + (dir_ / "pwned").string() + "`";
    const fs::path l = list("address1,label,Label Text\n1200400,\"" + sneaky + "\",\"\x1b[2Jclear\"\n1200408,b,\"two\nlines\"\n");
    // printf repeats its format for each argument, so the hook writes nine values, each ended by a
    // line break. The text stops after the folder and its slash; each hook adds a file name with
    // $PAGER_ROW in it, which the hook's own shell fills in, giving ok-1, failed-2 and ok-2.
    const std::string facts = "printf '%s\\n' \"$PAGER_ADDRESS1\" \"$PAGER_ADDRESS2\" \"$PAGER_RESULT\" \"$PAGER_BATCH\" "
                              "\"$PAGER_RECORD_ID\" \"$PAGER_ROW\" \"$PAGER_TIME\" \"$PAGER_COL_LABEL\" "
                              "\"$PAGER_COL_LABEL_TEXT\" > " + dir_.string() + "/";
    const int code = run_batch_with(p, dir_, {"--sim-pagers", "3", "--sim-fault", "eeprom-wp@2", "--batch", file.string(),
                                             "--list", l.string(), "--on-verified", facts + "ok-$PAGER_ROW",
                                             "--on-failed", facts + "failed-$PAGER_ROW"});
    ASSERT_EQ(code, 0) << slow_output();
    // The file would exist if the label had been run as a command, by either of its two forms.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    auto rows = records();
    ASSERT_EQ(rows.size(), 3U);
    // What one hook should have seen: the index of its entry in the record, the file it wrote, and
    // the values that do not come from that entry.
    struct expected {
        std::size_t entry;
        const char* file;
        const char* result;
        const char* address1;
        std::string label, label_text;
    };
    const expected hooks[] = {
        {0, "ok-1", "ok", "1200400", sneaky, "\x1b[2Jclear"},
        {1, "failed-2", "fail", "1200408", "b", "two\nlines"},
        {2, "ok-2", "ok", "1200408", "b", "two\nlines"},
    };
    for (const auto& h : hooks) {
        SCOPED_TRACE(h.file);
        const transfer_entry& e = rows[h.entry];
        // The same nine values in the order of the printf above. 2004008 is FILE's address 2, as
        // the list has no such column. Batch, id, row and time are taken from the entry, so the
        // hook must have been told exactly what was recorded.
        const std::string want = std::string(h.address1) + "\n2004008\n" + h.result + "\n" + e.batch_id + "\n" +
                                 std::to_string(e.id) + "\n" + std::to_string(e.list_row) + "\n" + e.time_utc + "\n" +
                                 h.label + "\n" + h.label_text + "\n";
        EXPECT_EQ(text(dir_ / h.file), want);
        EXPECT_EQ(e.hook, std::string(h.entry == 1 ? "--on-failed" : "--on-verified") + ": exit 0");
    }
    const std::string out = text(dir_ / "slow.out");
    EXPECT_NE(out.find("row 1 of 2: --on-verified: exit 0"), std::string::npos) << out;
    EXPECT_NE(out.find("row 2 of 2: --on-failed: exit 0"), std::string::npos) << out;
    // The hook's file does hold the raw escape byte, since the environment passes values
    // unchanged, but the program's own output must not.
    EXPECT_EQ(slow_output().find('\x1b'), std::string::npos) << slow_output();
}

// A pager that verified stays verified whatever its hook does, so by default both rows are written
// and the exit code is 0. With --hook-required the batch stops after row 1: that write is in the
// record, row 2 is not begun, and the exit code is 1.
TEST_F(order, a_hook_that_fails_or_runs_too_long_is_reported_and_recorded_and_stops_only_when_required) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    const fs::path l = list("address1\n1200400\n1200408\n");
    const std::string left = (dir_ / "left-behind").string();
    // One hook: its options, the exit code, how many entries the batch leaves, the text kept in
    // each entry, and a line of the output.
    struct c {
        const char* what;
        std::vector<std::string> hook;
        int code;
        std::size_t entries;
        std::string hook_text, line;
    };
    // In the hook, $$ is the shell's own process id, so kill -9 $$ ends the hook itself. The last
    // hook puts a sleep in the background, notes its id and waits, which holds it past the limit
    // of 1 s. It appends with >> because it runs once for each of the two rows and both ids are
    // wanted afterwards.
    const c cases[] = {
        {"a failing hook", {"--on-verified", "echo failing >&2; exit 3"}, 0, 2, "--on-verified: exit 3",
         "batch done: 2 verified, 0 failed; rows done: 2 of 2"},
        {"a failing hook that is required", {"--on-verified", "exit 3", "--hook-required"}, 1, 1, "--on-verified: exit 3",
         "row 1 of 2: --on-verified: exit 3; the batch stops (--hook-required)"},
        {"a hook killed by a signal", {"--on-verified", "kill -9 $$"}, 0, 2, "--on-verified: signal 9", "rows done: 2 of 2"},
        // What it left running in its group is stopped with it.
        {"a hook past its time", {"--on-verified", "sleep 60 & echo $! >> " + left + "; wait", "--hook-timeout", "1"}, 0, 2,
         "--on-verified: timed out after 1 s (stopped)", "rows done: 2 of 2"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A record left from the case before would show both rows as done, and no hook would run
        // at all.
        fs::remove_all(dir_ / "bench");
        fs::remove(db());
        std::vector<std::string> args = {"--sim-pagers", "2", "--batch", file.string(), "--list", l.string()};
        args.insert(args.end(), k.hook.begin(), k.hook.end());
        EXPECT_EQ(run_batch_with(p, dir_, args), k.code) << slow_output();
        EXPECT_NE(slow_output().find(k.line), std::string::npos) << slow_output();
        auto rows = records();
        ASSERT_EQ(rows.size(), k.entries);
        for (const auto& e : rows) EXPECT_EQ(e.hook, k.hook_text);
    }
    const std::string pids = text(left);
    ASSERT_FALSE(pids.empty());
    std::istringstream in(pids);
    // Signal 0 sends nothing and only asks whether the process is there; a result other than 0
    // means it has gone. The sleeps would last 60 s, so being gone within the 5 s allowed shows
    // they were stopped and did not simply end.
    for (pid_t pid = 0; in >> pid;)
        EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }, 5s)) << "process " << pid << " of the hook still runs";
}

// Ctrl-C while a hook runs: the terminal's signal does not reach the hook's own group, so the
// batch stops the hook itself, at once rather than at the hook's time limit, and records why.
TEST_F(order, ctrl_c_while_a_hook_runs_stops_the_hook_and_the_batch) {
    const program& p = programs[0];
    const fs::path file = config(p, 1);
    const fs::path l = list("address1\n1200400\n1200408\n");
    // Two files, because the order matters: the hook writes the id of its sleep first and creates
    // hook-started after it. Once hook-started exists, the id can be read whole.
    const std::string started = (dir_ / "hook-started").string(), left = (dir_ / "hook-pid").string();
    // Both the sleep and the hook's time limit are 600 s, far beyond the 60 s the test waits. The
    // batch can therefore end in time only if the signal stopped the hook.
    const pid_t pid = spawn({p.path, "--virtual-time", "--port", "sim-bench:" + (dir_ / "bench").string(), "--batch",
                             file.string(), "--list", l.string(), "--log", db().string(), "--sim-pagers", "2",
                             "--on-verified", "sleep 600 & echo $! > " + left + "; touch " + started + "; wait",
                             "--hook-timeout", "600"},
                            (dir_ / "slow.out").string(), (dir_ / "slow.err").string());
    ASSERT_TRUE(eventually([&] { return fs::exists(started); }, 60s)) << slow_output();
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_for_exit(pid, 60s), 128 + SIGINT) << slow_output();
    EXPECT_NE(slow_output().find("row 1 of 2: --on-verified: stopped with the program"), std::string::npos)
        << slow_output();
    const auto rows = records();
    // Row 1 was written and has its entry, with the reason the hook ended; the batch stopped
    // before row 2.
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].hook, "--on-verified: stopped with the program");
    std::istringstream in(text(left));
    pid_t sleeper = 0;
    ASSERT_TRUE(in >> sleeper);
    // The sleep is a child of the hook's shell, so its end shows that the whole group was stopped
    // and not the shell alone.
    EXPECT_TRUE(eventually([&] { return ::kill(sleeper, 0) != 0; }, 5s)) << "the hook's sleep still runs";
}

// Fixture entries with fixed times make days, borders and totals exact, and one entry of the
// present covers the relative words. In the POSIX form CET-1 the sign is reversed: it means one
// hour ahead of UTC, with no summer time, so the offset is +01:00 on every date.
TEST_F(order, the_summary_counts_each_operators_writes_by_local_day_and_the_filters_take_the_same_entries) {
    // Two days and two operators as fixture rows; in Central European time 23:30 UTC on the 9th
    // is already the 10th.
    ::setenv("TZ", "CET-1", 1);
    {
        // The inner block closes the store before the programs open the same file.
        auto store = open_sqlite_record(db().string());
        ASSERT_TRUE(store) << store.error();
        struct row {
            const char* time;
            const char* program;
            const char* login;
            record_operation op;
            transfer_result result;
            const char* address1;
            const char* batch;
        };
        using o = record_operation;
        using r = transfer_result;
        // The times are chosen around local midnight: 23:30 UTC on the 9th is 00:30 on the 10th,
        // and 23:00 UTC on the 10th is exactly 00:00 on the 11th. 2004002 and 2004004 each have a
        // failed or interrupted try before the good one. In all alice has 5 ok, 1 failed and 1
        // interrupted, and bob has 4 ok.
        const row fixture[] = {
            {"2020-03-09T08:00:00.000Z", "kaprog", "alice", o::batch, r::ok, "2004000", "B1"},
            {"2020-03-09T08:01:00.000Z", "kaprog", "alice", o::batch, r::ok, "2004001", "B1"},
            {"2020-03-09T08:02:00.000Z", "kaprog", "alice", o::batch, r::fail, "2004002", "B1"},
            {"2020-03-09T08:03:00.000Z", "kaprog", "alice", o::batch, r::ok, "2004002", "B1"},
            {"2020-03-09T09:00:00.000Z", "mprog", "bob", o::write_file, r::ok, "2004100", ""},
            {"2020-03-09T23:30:00.000Z", "kaprog", "alice", o::batch, r::ok, "2004003", "B2"},
            {"2020-03-10T07:00:00.000Z", "kaprog", "alice", o::batch, r::interrupted, "2004004", "B2"},
            {"2020-03-10T07:01:00.000Z", "kaprog", "alice", o::batch, r::ok, "2004004", "B2"},
            {"2020-03-10T07:02:00.000Z", "kaprog", "alice", o::f2, r::ok, "2009999", ""},  // a read counts for nothing
            {"2020-03-10T08:00:00.000Z", "mprog", "bob", o::f1, r::ok, "2004101", ""},
            {"2020-03-10T08:05:00.000Z", "mprog", "bob", o::f1, r::ok, "2004103", ""},
            {"2020-03-10T23:00:00.000Z", "mprog", "bob", o::f1, r::ok, "2004200", ""},  // the 11th
        };
        for (const auto& f : fixture) {
            transfer_entry e;
            e.time_utc = f.time;
            e.program = f.program;
            e.login = f.login;
            e.operation = f.op;
            e.result = f.result;
            e.batch_id = f.batch;
            e.addresses[0] = {f.address1, address_type::private_address, address_activation::active};
            // Addresses 2 to 4 are public, so only address 1 can turn up among the private
            // addresses written.
            for (std::size_t i = 1; i < 4; ++i) e.addresses[i] = {"2004008", address_type::public_address, address_activation::active};
            ASSERT_TRUE((*store)->append(e));
        }
    }
    // One write now, for the words of today and yesterday.
    {
        auto store = open_sqlite_record(db().string());
        ASSERT_TRUE(store) << store.error();
        // No result is set here; the case "today" counts this entry as 1 ok, so it relies on the
        // default.
        transfer_entry now;
        now.time_utc = utc_now_iso();
        now.program = "kaprog01";
        now.login = "carol";
        now.operation = record_operation::f1;
        now.addresses[0] = {"2004300", address_type::private_address, address_activation::active};
        ASSERT_TRUE((*store)->append(now));
    }
    // Taken after the last append, so the comparison at the end covers every job that only reads
    // the record.
    const auto db_before = read_all(db());
    // One call of the summary: its filters, the text that must appear, and the text that must not
    // because the filters leave it out.
    struct c {
        const char* what;
        std::string options;
        std::vector<std::string> lines, absent;
    };
    // A day given to --until counts whole, up to but not including the next midnight, so 2004200
    // at 00:00 on the 11th is out. A time given to --since is included: 08:01 local is the 07:01
    // UTC entry itself. Neighbouring addresses are joined and gaps are not, so 2004101 and 2004103
    // stay apart while 2004003-2004004 is a range. A batch counts every try as a pager, which
    // gives B2 three.
    const c cases[] = {
        {"the 10th",
         "--since 2020-03-10 --until 2020-03-10",
         {"writes from 2020-03-10 00:00:00 +01:00 to 2020-03-11 00:00:00 +01:00\n",
          "kaprog, operator alice: 2 ok, 0 failed, 1 interrupted\n"
          "  from 2020-03-10 00:30:00 +01:00 to 2020-03-10 08:01:00 +01:00\n"
          "  private addresses written: 2004003-2004004\n"
          "  batches: 1: B2 (3 pagers)\n",
          "mprog, operator bob: 2 ok, 0 failed, 0 interrupted\n"
          "  from 2020-03-10 09:00:00 +01:00 to 2020-03-10 09:05:00 +01:00\n"
          "  private addresses written: 2004101, 2004103\n"
          "  batches: 0\n"},
         {"2004200", "2004000", "2009999"}},
        {"both days and after",
         "",
         {"kaprog, operator alice: 5 ok, 1 failed, 1 interrupted\n",
          "  private addresses written: 2004000-2004004\n  batches: 2: B1 (4 pagers), B2 (3 pagers)\n",
          "mprog, operator bob: 4 ok, 0 failed, 0 interrupted\n",
          "  private addresses written: 2004100-2004101, 2004103, 2004200\n"},
         {"2009999"}},
        {"one batch", "--batch-id B1", {"kaprog, operator alice: 3 ok, 1 failed, 0 interrupted\n"}, {"bob", "B2"}},
        {"from a time on", "--since '2020-03-10 08:01'", {"kaprog, operator alice: 1 ok, 0 failed, 0 interrupted\n"}, {"B1"}},
        {"today", "--since today", {"kaprog01, operator carol: 1 ok, 0 failed, 0 interrupted\n", "  private addresses written: 2004300\n"},
         {"alice", "bob"}},
        {"yesterday", "--since yesterday --until yesterday", {"no writes\n"}, {"carol"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto r = run(log_job(programs[0], "--log-summary " + k.options));
        EXPECT_EQ(r.code, 0) << r.out;
        for (const auto& line : k.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        for (const auto& a : k.absent) EXPECT_EQ(r.out.find(a), std::string::npos) << a << "\n" << r.out;
    }
    // The export keeps UTC and takes the entries the summary counts.
    auto csv = run(log_job(programs[0], "--log-export csv --since 2020-03-10 --until 2020-03-10"));
    EXPECT_EQ(csv.code, 0) << csv.out;
    // In by local day though its UTC date is the 9th. The two entries checked next are out: one is
    // 10:00 local on the 9th, the other the first moment of the 11th.
    EXPECT_NE(csv.out.find("2020-03-09T23:30:00.000Z"), std::string::npos) << csv.out;
    EXPECT_EQ(csv.out.find("2020-03-09T09:00:00.000Z"), std::string::npos) << csv.out;
    EXPECT_EQ(csv.out.find("2020-03-10T23:00:00.000Z"), std::string::npos) << csv.out;
    // The search shows local time with the offset.
    auto found = run(log_job(programs[0], "--log-find 2004003"));
    EXPECT_NE(found.out.find("2020-03-10 00:30:00 +01:00"), std::string::npos) << found.out;
    // 08:00:30 falls between the two entries for 2004004, the interrupted one at 08:00 and the
    // good one at 08:01 local time, so only the second may be found.
    auto in_b2 = run(log_job(programs[0], "--log-find 2004004 --batch-id B2 --since '2020-03-10 08:00:30'"));
    EXPECT_NE(in_b2.out.find("2020-03-10 08:01:00 +01:00"), std::string::npos) << in_b2.out;
    EXPECT_EQ(in_b2.out.find("interrupted"), std::string::npos) << in_b2.out;
    // Times that are none, and a filter beside a job that lists nothing.
    for (const char* wrong : {"--log-summary --since 25.12.2026", "--log-summary --until tomorrow",
                              "--log-summary --since '2020-13-01'"}) {
        // A date in another order, a word that is not one of those taken, and a month 13 are all
        // refused as command line errors, with a message that shows the accepted form.
        auto r = run(log_job(programs[0], wrong));
        EXPECT_EQ(r.code, 2) << wrong;
        EXPECT_NE(r.out.find("takes a date (2026-12-25), a date and time"), std::string::npos) << r.out;
    }
    // A filter the job cannot apply is refused rather than ignored, so nobody takes an unfiltered
    // list of claims for a filtered one.
    auto beside = run(log_job(programs[0], "--log-claims --since today"));
    EXPECT_EQ(beside.code, 2);
    EXPECT_NE(beside.out.find("--since goes with --log-summary, --log-export or --log-find"), std::string::npos) << beside.out;
    EXPECT_EQ(read_all(db()), db_before);
    ::unsetenv("TZ");
}

}  // namespace
}  // namespace pgm::test
