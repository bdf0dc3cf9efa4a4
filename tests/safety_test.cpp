// The programs as a user runs them where things go wrong: every failed transfer names its cause on
// the command line, in the batch and in the record, a read of no pager saves nothing, and a job
// that is given the wrong files, or files it may not replace, refuses before anything is lost.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "profiles/message_text.h"
#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

using bytes_of = std::vector<std::uint8_t>;
// Copies the fixed image into a vector, the type this file compares with what read_all gives, so
// that contents are compared by length and value at once.
bytes_of vec(const file_bytes& f) { return {f.begin(), f.end()}; }

// The existence test comes first, so a missing file gives false and read_all is not asked for it.
// A file that is longer or shorter than the expected bytes does not match either.
bool holds(const std::string& path, const bytes_of& bytes) { return fs::exists(path) && read_all(path) == bytes; }
bool holds(const std::string& path, const file_bytes& bytes) { return holds(path, vec(bytes)); }

std::string program_path(const VariantProfile& p) {
    std::string_view n = p.program;
    // A profile named neither kaprog nor mprog falls through to KAPROG01_PATH, so a further
    // profile needs its own branch here.
    return n == "kaprog" ? KAPROG_PATH : n == "mprog" ? MPROG_PATH : KAPROG01_PATH;
}

// gtest builds a new fixture object for each test, so each one gets its own folder and starts
// without a record, pager image or configuration. Within a test the files stay between cases,
// which is why the loops below remove or rewrite them.
class safety : public ::testing::Test {
protected:
    // For files the test process opens itself, and for programs started without a shell: neither
    // has changed into the folder. Arguments given to program() can use bare names, because it
    // does cd first.
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // The program run in the test's folder, stdout and stderr together.
    run_result program(const VariantProfile& p, const std::string& args) const {
        // The line goes through the shell, so args may quote or redirect, and characters special
        // to the shell need quotes. With && the program does not run at all if cd fails, and
        // otherwise the exit code is the program's own.
        return run("cd " + dir_.string() + " && " + program_path(p) + " " + args);
    }
    // The record's entries, read back through the program's own export.
    json entries(const std::string& log = "log.sqlite") const {
        // kaprog exports the record whichever of the three programs wrote it. Its stderr is
        // dropped, since a message mixed into the output would break the JSON.
        const run_result r = run("(cd " + dir_.string() + " && " + std::string(KAPROG_PATH) + " --log " + log +
                                 " --log-export json) 2>/dev/null");
        // Parsing without exceptions turns empty or broken output into a discarded value, whose
        // is_array() is false. Callers must test is_array() before indexing; the polling test
        // further down relies on this while the record does not exist yet.
        return json::parse(r.out, nullptr, false);
    }
    // Must stay declared before dir_, which is initialised from it: members are built in the order
    // of declaration.
    temp_folder folder_{"pager-safe-"};
    fs::path dir_ = folder_.path();
};

// ---- the cause of a failure ----

TEST_F(safety, a_failed_write_names_its_cause_on_the_command_line_and_in_the_record) {
    struct c {
        const char* fault;
        int code;
        const char* says;    // the verdict on stdout; nullptr: the program's own supply message
        const char* record;  // the entry's result and cause
        const char* cause;
    };
    // Each failure ends with exit code 1, so the text and the record's cause are what tell them
    // apart. The missing supply has no fixed text here because its wording comes from each
    // program's own messages.
    const c cases[] = {
        {"nosupply", 1, nullptr, "supply", "no-supply"},
        {"eeprom-absent", 1, "fail: the memory did not acknowledge (no pager, or a cable fault)\n", "fail",
         "no-acknowledge"},
        {"eeprom-wp", 1, "fail: the memory acknowledged but kept its old contents (write-protected?)\n", "fail",
         "kept-old-contents"},
        {"decoder-absent", 1, "fail: the decoder did not answer\n", "fail", "decoder-silent"},
    };
    // Three programs times four faults gives twelve runs, each with a record of its own.
    for (const auto& prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        const default_file* file = nullptr;
        // The profile is matched by address, not by name, so the table must refer to the same
        // profile objects as the list above. With no match the pointer stays null and the
        // assertion stops the test before it is used.
        for (const auto& d : default_files)
            if (&d.prof == prof) file = &d;
        ASSERT_NE(file, nullptr);
        write_all(at("f.cfg"), file->bytes());
        for (const c& k : cases) {
            SCOPED_TRACE(std::string(prof->program) + " " + k.fault);
            // Entries add up in a record, so without this the second fault would find two of them
            // and the check for exactly one would fail.
            fs::remove(at("log.sqlite"));
            const run_result r =
                program(*prof, "--virtual-time --log log.sqlite --sim-fault " + std::string(k.fault) + " --write-file f.cfg");
            EXPECT_EQ(r.code, k.code) << r.out;
            const std::string says = k.says != nullptr ? k.says : message_text(*prof, msgno::no_supply);
            EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
            // A failed write must not print the success verdict as well, which a script searching
            // the output could take for a good transfer.
            EXPECT_EQ(r.out.find("ok\n"), std::string::npos) << r.out;
            // A failed verification lists the bytes as before.
            if (k.says != nullptr) {
                // Applies to the three faults found by verification; without a supply there is no
                // comparison to list.
                EXPECT_NE(r.out.find("store   offset  written  read back"), std::string::npos) << r.out;
            }
            const json e = entries();
            ASSERT_TRUE(e.is_array() && e.size() == 1) << e.dump();
            EXPECT_EQ(e[0]["result"], k.record);
            EXPECT_EQ(e[0]["cause"], k.cause);
        }
    }
}

TEST_F(safety, a_read_of_no_pager_saves_nothing_and_is_recorded_as_a_failure) {
    struct c {
        const char* fault;
        const char* says;
        const char* result;
        const char* cause;
    };
    // The first text also pins the ending "nothing saved", so the user learns that the file was
    // not replaced and not just that the read failed.
    const c cases[] = {
        {"eeprom-absent", "the memory did not acknowledge (no pager, or a cable fault); nothing saved: no pager answered\n",
         "fail", "no-acknowledge"},
        {"decoder-absent", "the decoder did not answer", "fail", "decoder-silent"},
        {"nosupply", "No power supply error!", "supply", "no-supply"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.fault);
        fs::remove(at("log.sqlite"));
        // The target exists beforehand, so the test shows more than that no file is created: a
        // failed read must leave the earlier contents byte for byte.
        write_all(at("old.cfg"), kaprog_default_file());
        const run_result r =
            program(kaprog_profile, "--virtual-time --log log.sqlite --sim-fault " + std::string(k.fault) + " --read-file old.cfg");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
        EXPECT_TRUE(holds(at("old.cfg"), kaprog_default_file())) << "the file that was there is kept";
        const json e = entries();
        ASSERT_TRUE(e.is_array() && e.size() == 1) << e.dump();
        EXPECT_EQ(e[0]["result"], k.result);
        EXPECT_EQ(e[0]["cause"], k.cause);
    }
    // A blank pager is a pager: its read is saved.
    fs::remove(at("log.sqlite"));
    // No fault is injected here, so the simulated pager answers with blank memory. This is the
    // other side of the rule: silence is a failure, while empty contents are a valid read with
    // exit code 0 and an empty cause.
    const run_result blank = program(kaprog_profile, "--virtual-time --log log.sqlite --read-file blank.cfg");
    EXPECT_EQ(blank.code, 0) << blank.out;
    EXPECT_TRUE(fs::exists(at("blank.cfg")));
    const json e = entries();
    ASSERT_TRUE(e.is_array() && e.size() == 1);
    EXPECT_EQ(e[0]["result"], "ok");
    EXPECT_EQ(e[0]["cause"], "");
}

TEST_F(safety, f2_of_no_pager_is_recorded_as_a_failure_with_its_cause) {
    struct c {
        const char* fault;
        const char* result;
        const char* cause;
    };
    // The null fault is the control case: F2 on a pager that answers must be recorded as ok, so
    // the two failures cannot pass merely because F2 is recorded as a failure each time.
    const c cases[] = {
        {"eeprom-absent", "fail", "no-acknowledge"},
        {"decoder-absent", "fail", "decoder-silent"},
        {nullptr, "ok", ""},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.fault != nullptr ? k.fault : "a blank pager");
        fs::remove(at("log.sqlite"));
        // These arguments go straight to the program with no shell and no cd, hence the full path
        // for the record.
        std::vector<std::string> args{KAPROG_PATH, "--virtual-time", "--log", at("log.sqlite")};
        if (k.fault != nullptr) args.insert(args.end(), {"--sim-fault", k.fault});
        pty_program prog(args);
        // Keys are sent only after the screen has come up, so that F2 is not typed at a program
        // that is still starting.
        ASSERT_TRUE(eventually([&] { return prog.shows("SIMULATED PAGER"); })) << prog.output();
        prog.type("\x1bOQ");  // F2
        json e;
        // Waits on the record instead of the screen. Each attempt runs the export again; until the
        // transfer is recorded it yields no array of one entry, and the poll goes on.
        EXPECT_TRUE(eventually([&] {
            e = entries();
            return e.is_array() && e.size() == 1;
        })) << e.dump();
        // A plain condition instead of an assertion, which would leave the test here and skip the
        // SIGTERM below, with the program still running.
        if (e.is_array() && e.size() == 1) {
            EXPECT_EQ(e[0]["operation"], "F2");
            EXPECT_EQ(e[0]["result"], k.result);
            EXPECT_EQ(e[0]["cause"], k.cause);
        }
        ::kill(prog.pid(), SIGTERM);
        // SIGTERM is 15, so the expected code is 143, the shell's way of reporting an end by
        // signal.
        EXPECT_EQ(prog.wait_exit(), 128 + SIGTERM);
    }
}

TEST_F(safety, a_batch_names_the_cause_of_each_failed_pager) {
    write_all(at("b.cfg"), kaprog_default_file());
    // Three simulated pagers are offered: the first is write-protected, the second has no decoder
    // and the third is good. The faults count the pagers offered, not the ones verified.
    const run_result r = program(kaprog_profile,
                                 "--virtual-time --log log.sqlite --port sim-bench:bench --sim-pagers 3 "
                                 "--sim-fault eeprom-wp@1 --sim-fault decoder-absent@2 --batch b.cfg");
    EXPECT_NE(r.out.find("pager 1: fail (the memory acknowledged but kept its old contents (write-protected?))"),
              std::string::npos)
        << r.out;
    // The second pager is announced as pager 1 again, because a failed pager does not use up its
    // number. For the same reason the summary lists one address, 2004000, after three attempts.
    EXPECT_NE(r.out.find("pager 1: fail (the decoder did not answer)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": 1 verified, 2 failed; addresses used: 2004000;"), std::string::npos) << r.out;
    const json e = entries();
    // All three attempts are recorded, failures included, and the export gives them in the order
    // they were made.
    ASSERT_TRUE(e.is_array() && e.size() == 3) << e.dump();
    EXPECT_EQ(e[0]["cause"], "kept-old-contents");
    EXPECT_EQ(e[1]["cause"], "decoder-silent");
    EXPECT_EQ(e[2]["cause"], "");
}

TEST_F(safety, a_batch_stopped_during_a_write_counts_that_pager_as_interrupted) {
    write_all(at("b.cfg"), kaprog_default_file());
    // On the real clock, so the stop can come while the pager is being written.
    const pid_t pid = spawn({KAPROG_PATH, "--log", at("log.sqlite"), "--port", "sim-bench:" + at("bench"),
                             "--sim-pagers", "1", "--batch", at("b.cfg")},
                            at("out"), at("err"));
    // Progress goes to stderr, and "writing 10%" there proves that the write has begun and is far
    // from done. A signal sent after a fixed delay could arrive before the write or after it.
    ASSERT_TRUE(eventually([&] {
        const auto err = read_all(at("err"));
        return std::string(err.begin(), err.end()).find("writing 10%") != std::string::npos;
    }));
    ::kill(pid, SIGINT);
    // SIGINT is 2, so the expected code is 130. Waiting for the exit also makes sure the output
    // file and the record are complete before they are read.
    EXPECT_EQ(wait_for_exit(pid), 128 + SIGINT);
    const auto bytes = read_all(at("out"));
    const std::string out(bytes.begin(), bytes.end());
    EXPECT_NE(out.find("pager 1: interrupted"), std::string::npos) << out;
    // The stopped pager is neither verified nor failed but has a count of its own, since its
    // memory may hold part of the new contents.
    EXPECT_NE(out.find("batch stopped: 0 verified, 0 failed, 1 interrupted;"), std::string::npos) << out;
    const json e = entries();
    ASSERT_TRUE(e.is_array() && e.size() == 1) << e.dump();
    EXPECT_EQ(e[0]["result"], "interrupted");
    EXPECT_EQ(e[0]["cause"], "stopped");
}

// ---- the wrong file given, or an output of another kind ----

TEST_F(safety, a_job_never_destroys_its_input_or_an_output_of_another_kind) {
    const bytes_of cfg = vec(kaprog_default_file());
    write_all(at("customer.cfg"), kaprog_default_file());
    ASSERT_EQ(program(kaprog_profile, "--export customer.cfg customer.json").code, 0);
    // Keeps the exported bytes as the reference for the cases below, which must leave
    // customer.json exactly like this.
    const bytes_of json_text = read_all(at("customer.json"));
    ASSERT_GT(json_text.size(), 370U) << "long enough to be taken for a configuration";
    const bytes_of notes{'n', 'o', 't', 'e', 's', '\n'};
    // A second name for the input: comparing the two names as text would not notice that writing
    // to link.cfg destroys customer.cfg.
    fs::create_symlink("customer.cfg", at("link.cfg"));
    struct c {
        const char* args;
        int code;
        const char* says;
        const char* file;  // the file that must be as it was
        const bytes_of* holds;
    };
    // Three rules meet here. A job's own input is refused as its output even with --force; an
    // output of another kind is refused unless forced; and JSON given where a configuration
    // belongs is refused with a hint. The file checked is the one at risk, which in the --port
    // cases is the simulated pager's image customer.cfg. The "6 bytes" in one message is the
    // length of "notes" and its newline.
    const c cases[] = {
        {"--export customer.json customer.cfg", 1,
         "customer.json: load file error! (JSON text, not a configuration file: --import customer.json OUT turns it into one)",
         "customer.cfg", &cfg},
        {"--export customer.cfg customer.cfg", 2, "customer.cfg is the job's own input customer.cfg", "customer.cfg", &cfg},
        {"--export customer.cfg link.cfg --force", 2, "link.cfg is the job's own input customer.cfg", "customer.cfg", &cfg},
        {"--import customer.json customer.json", 2, "customer.json is the job's own input customer.json", "customer.json",
         &json_text},
        {"--import customer.json customer.json --force", 2, "is the job's own input", "customer.json", &json_text},
        {"--export customer.cfg other.cfg", 2,
         "other.cfg holds a configuration file, which JSON would replace: name another file, or --force replaces it",
         "other.cfg", &cfg},
        {"--import customer.json notes.txt", 2,
         "notes.txt holds no configuration file (6 bytes), which a configuration would replace", "notes.txt", &notes},
        {"--import customer.json other.json", 2, "other.json holds JSON text, which a configuration would replace",
         "other.json", &json_text},
        {"--virtual-time --port sim:customer.cfg --write-file customer.json", 1, "JSON text, not a configuration file",
         "customer.cfg", &cfg},
        {"--show customer.json", 1, "JSON text, not a configuration file", "customer.json", &json_text},
        {"--diff customer.json customer.cfg", 2, "JSON text, not a configuration file", "customer.json", &json_text},
        {"--virtual-time --port sim:customer.cfg --verify customer.json", 2, "JSON text, not a configuration file",
         "customer.cfg", &cfg},
        {"--show customer.cfg --force", 2, "--force does nothing with --show", "customer.cfg", &cfg},
        {"--force", 2, "--force goes with", "customer.cfg", &cfg},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.args);
        // The possible outputs are put back before each case, so damage done in one cannot hide or
        // cause a failure in the next. The customer files are not restored: they are inputs and
        // must survive the whole loop.
        write_all(at("other.cfg"), kaprog_default_file());
        write_all(at("other.json"), json_text);
        write_all(at("notes.txt"), notes);
        const run_result r = program(kaprog_profile, k.args);
        EXPECT_EQ(r.code, k.code) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
        EXPECT_TRUE(holds(at(k.file), *k.holds)) << k.file << " was changed";
    }
    // With --force an output of another kind is replaced.
    const struct {
        const char* args;
        const char* out;
    } forced[] = {{"--export customer.cfg other.cfg --force", "other.cfg"},
                  {"--import customer.json notes.txt --force", "notes.txt"}};
    for (const auto& k : forced) {
        SCOPED_TRACE(k.args);
        write_all(at("other.cfg"), kaprog_default_file());
        write_all(at("notes.txt"), notes);
        const run_result r = program(kaprog_profile, k.args);
        EXPECT_EQ(r.code, 0) << r.out;
        // Compares with what the file held before the run: other.cfg started as the configuration
        // and notes.txt as the notes, so a match would mean that --force replaced nothing.
        EXPECT_FALSE(holds(at(k.out), std::string_view(k.out).ends_with(".cfg") ? cfg : notes));
    }
    // notes.txt is still there from the last forced case, so the order of that table matters.
    // Equality with the original also shows that export followed by import gives back the same
    // bytes.
    EXPECT_TRUE(holds(at("notes.txt"), cfg)) << "the import wrote the configuration";
}

TEST_F(safety, another_programs_file_is_written_only_with_force) {
    write_all(at("m.cfg"), mprog_default_file());
    const std::string bench = " --sim-pagers 1 --port sim-bench:" + at("bench");
    struct c {
        const char* args;
        int code;
        bool written;
    };
    const c cases[] = {
        {"--virtual-time --port sim:p.bin --write-file m.cfg", 2, false},
        {"--virtual-time --port sim:p.bin --write-file m.cfg --force", 0, true},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.args);
        // The image must be absent at the start, because its existence afterwards is taken as the
        // proof that the pager was written.
        fs::remove(at("p.bin"));
        const run_result r = program(kaprog_profile, k.args);
        EXPECT_EQ(r.code, k.code) << r.out;
        // Looked for in both cases: --force lifts the refusal but does not silence the warning.
        EXPECT_NE(r.out.find("looks like a file of mprog (TAV21M V4 (990628))"), std::string::npos) << r.out;
        if (!k.written) {
            EXPECT_NE(r.out.find("--force writes it all the same"), std::string::npos) << r.out;
        }
        EXPECT_EQ(fs::exists(at("p.bin")), k.written) << r.out;
        // The success verdict and the image must agree: both are missing after the refusal, and
        // both are there after the forced write.
        EXPECT_EQ(r.out.find("ok\n") != std::string::npos, k.written) << r.out;
    }
    const run_result batch = program(kaprog_profile, "--virtual-time --batch m.cfg" + bench);
    EXPECT_EQ(batch.code, 2) << batch.out;
    EXPECT_NE(batch.out.find("m.cfg: refused: it looks like a file of mprog"), std::string::npos) << batch.out;
    // The refusal must come before the prompt, so that nobody connects a pager for a batch that
    // cannot run.
    EXPECT_EQ(batch.out.find("insert a pager"), std::string::npos) << batch.out;
    EXPECT_TRUE(holds(at("m.cfg"), mprog_default_file()));
    // A program's own file says nothing of the kind.
    const run_result own = program(mprog_profile, "--virtual-time --port sim:p.bin --write-file m.cfg");
    EXPECT_EQ(own.code, 0) << own.out;
    EXPECT_EQ(own.out.find("looks like"), std::string::npos) << own.out;
}

TEST_F(safety, a_short_title_text_changes_only_what_the_page_edits) {
    struct c {
        const VariantProfile& prof;
        const char* title;  // drop 1's bytes after importing the text "AB"
    };
    // The expected value is the title in hex. "AB" is 41 42, and the rest of the typed part is
    // filled with spaces, 20: five of them make seven bytes before the 04, and for mprog seven
    // make nine with no closing byte.
    const c cases[] = {
        {kaprog_profile, "4142202020202004"},  // seven typed bytes; the closing 0x04 stays
        {kaprog01_profile, "4142202020202004"},
        {mprog_profile, "414220202020202020"},  // all nine are typed
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.prof.program);
        const default_file* file = nullptr;
        for (const auto& d : default_files)
            if (&d.prof == &k.prof) file = &d;
        ASSERT_NE(file, nullptr);
        write_all(at("d.cfg"), file->bytes());
        fs::remove(at("d.json"));
        ASSERT_EQ(program(k.prof, "--export d.cfg d.json").code, 0);
        const auto text = read_all(at("d.json"));
        json j = json::parse(text.begin(), text.end());
        // The export carries the raw title; it is taken out so that title_text is the one source
        // of the new contents.
        j["pubbox"][0].erase("title");
        j["pubbox"][0]["title_text"] = "AB";
        const std::string edited = j.dump();
        write_all(at("e.json"), bytes_of(edited.begin(), edited.end()));
        fs::remove(at("e.cfg"));
        const run_result r = program(k.prof, "--import e.json e.cfg");
        ASSERT_EQ(r.code, 0) << r.out;
        fs::remove(at("back.json"));
        // Exports the result again, so that the title is compared as hex and not at an offset that
        // differs from program to program.
        ASSERT_EQ(program(k.prof, "--export e.cfg back.json").code, 0);
        const auto back_text = read_all(at("back.json"));
        const json back = json::parse(back_text.begin(), back_text.end());
        EXPECT_EQ(back["pubbox"][0]["title"], k.title);
        // The second drop was not edited and must come through the import with the bytes it had in
        // the first export.
        EXPECT_EQ(back["pubbox"][1]["title"], j["pubbox"][1]["title"]) << "the other drops as they were";
    }
}

// ---- the record: never made by a job that reads it, never kept nowhere ----

TEST_F(safety, a_job_that_only_reads_the_record_never_creates_it) {
    ::setenv("XDG_STATE_HOME", at("state").c_str(), 1);
    struct c {
        const char* args;
        const char* says;
        const char* never_made;  // neither this nor anything in it may exist afterwards
    };
    // The gone/deeper case checks that no parent folder is made on the way to a missing record.
    // The last case gives no --log, so the place follows from XDG_STATE_HOME, which points at
    // "state" in the test folder; this also keeps the test away from the record of whoever runs
    // it.
    const c cases[] = {
        {"--log-find 2005000 --log never.sqlite", "no record at never.sqlite", "never.sqlite"},
        {"--log-export csv --log gone/deeper/log.sqlite", "no record at gone/deeper/log.sqlite", "gone"},
        {"--log-claims --log never.sqlite", "no record at never.sqlite", "never.sqlite"},
        {"--log-release 2005000 --log never.sqlite", "no record at never.sqlite", "never.sqlite"},
        // The default place too: only a transfer makes it.
        {"--log-find 2005000", "no record at ", "state"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.args);
        const run_result r = program(kaprog_profile, k.args);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
        // "No transfer wrote" is the answer of a search that really took place. Printed for a
        // missing record, it would make a mistyped path look like an address that was never used.
        EXPECT_EQ(r.out.find("no transfer wrote"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(at(k.never_made)));
    }
    // Once a transfer made it, the same search answers.
    ASSERT_EQ(program(kaprog_profile, "--virtual-time --log made.sqlite --read-file r.cfg").code, 0);
    // The record now holds just a read, so the address is still not found, but this time the
    // search could run: exit code 0 and a real answer.
    const run_result found = program(kaprog_profile, "--log-find 2005000 --log made.sqlite");
    EXPECT_EQ(found.code, 0) << found.out;
    EXPECT_NE(found.out.find("no transfer wrote 2005000"), std::string::npos) << found.out;
}

TEST_F(safety, a_record_that_cannot_be_kept_stops_a_transfer_before_the_pager_is_touched) {
    write_all(at("f.cfg"), kaprog_default_file());
    struct c {
        const char* log;
        int code;
        const char* says;
        const char* never_made;
    };
    // SQLite keeps :memory: in no file and can take a name starting with file: as a URI, whose
    // mode=memory does the same. Such a record would be lost when the program ends, so these names
    // are refused like a missing folder.
    const c cases[] = {
        {"missing/log.sqlite", 2, "missing/log.sqlite: no folder missing; --log keeps the record only in a folder that exists",
         "missing"},
        {":memory:", 2, "--log :memory: keeps no record in a file", ":memory:"},
        {"file:log.sqlite", 2, "--log file:log.sqlite keeps no record in a file", "file:log.sqlite"},
        {"file:log.sqlite?mode=memory", 2, "keeps no record in a file", "log.sqlite"},
    };
    // Three jobs times four record names: reading and verifying are held to the same rule as
    // writing.
    for (const char* job : {"--write-file f.cfg", "--read-file r.cfg", "--verify f.cfg"}) {
        for (const c& k : cases) {
            SCOPED_TRACE(std::string(job) + " --log " + k.log);
            // The single quotes keep the shell from treating the question mark in the last name as
            // a wildcard.
            const run_result r =
                program(kaprog_profile, "--virtual-time --port sim:p.bin --log '" + std::string(k.log) + "' " + job);
            EXPECT_EQ(r.code, k.code) << r.out;
            EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("reading"), std::string::npos) << "the pager was touched: " << r.out;
            EXPECT_EQ(r.out.find("writing"), std::string::npos) << "the pager was touched: " << r.out;
            EXPECT_FALSE(fs::exists(at(k.never_made)));
            EXPECT_FALSE(fs::exists(at("r.cfg")));
            EXPECT_FALSE(fs::exists(at("p.bin")));
        }
    }
}

// ---- what a job prints must arrive ----

// The program with its stdout on a pipe whose reader has already gone and SIGPIPE ignored, as a
// script that set `trap '' PIPE` runs it: each write fails with EPIPE. The exit code and stderr.
run_result into_closed_pipe(const std::vector<std::string>& args, const std::string& err) {
    int p[2];
    // The code -1 matches none of the expected exit codes, so a failed setup shows up as a failed
    // check in the caller.
    if (::pipe(p) != 0) return {-1, ""};
    ::close(p[0]);
    // The read end is closed before the fork, so neither process holds a reader and the child's
    // writes to the pipe fail from the start.
    const pid_t pid = ::fork();
    // An ignored signal stays ignored across execv, whereas a handler would be reset. The program
    // therefore sees the failed write as an error instead of being ended by SIGPIPE.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        ::dup2(p[1], 1);
        // stderr goes to a file, because the pipe on stdout is the broken one. Truncating it keeps
        // the message of an earlier case from satisfying the check of a later one.
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(e, 2);
        // A copy that can be changed, kept alive until execv has taken the argument list built
        // from it.
        std::vector<std::string> a = args;
        auto argv = argv_of(a);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(p[1]);
    // The error file is read after the program has ended, when its last message is surely in it.
    const int code = wait_for_exit(pid);
    const auto bytes = read_all(err);
    return {code, std::string(bytes.begin(), bytes.end())};
}

TEST_F(safety, output_that_cannot_be_written_fails_the_job) {
    write_all(at("f.cfg"), kaprog_default_file());
    write_all(at("g.cfg"), mprog_default_file());
    // Makes the record that the --log-export and --log-find cases read; without it they would fail
    // for a different reason.
    ASSERT_EQ(program(kaprog_profile, "--virtual-time --log log.sqlite --read-file r.cfg").code, 0);
    struct c {
        const char* args;
        int code;  // --diff keeps 1 for its differences
    };
    const c cases[] = {
        {"--show f.cfg", 1},
        {"--show f.cfg --json", 1},
        {"--log-export csv --log log.sqlite", 1},
        {"--log-export json --log log.sqlite", 1},
        {"--log-find 0000000 --log log.sqlite", 1},
        {"--diff f.cfg g.cfg", 2},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.args);
        // Writes to /dev/full fail with "No space left on device". The redirection stands inside
        // the parentheses and covers stdout alone, so the message on stderr still reaches the
        // test.
        const run_result full =
            run("cd " + dir_.string() + " && (" + std::string(KAPROG_PATH) + " " + k.args + " >/dev/full)");
        EXPECT_EQ(full.code, k.code) << full.out;
        EXPECT_NE(full.out.find("kaprog: standard output: write error (No space left on device)"), std::string::npos)
            << full.out;
        std::vector<std::string> args{KAPROG_PATH};
        std::istringstream words(k.args);
        // No shell and no cd here, so the words are split at blanks and those naming files get the
        // full path. Options and the address pass unchanged. A case with a file of another
        // extension would need it added here.
        for (std::string w; words >> w;) args.push_back(w.ends_with(".cfg") || w.ends_with(".sqlite") ? at(w) : w);
        const run_result piped = into_closed_pipe(args, at("err"));
        EXPECT_EQ(piped.code, k.code) << piped.out;
        EXPECT_NE(piped.out.find("kaprog: standard output: write error (Broken pipe)"), std::string::npos) << piped.out;
    }
    // Where the reader is there, nothing changes.
    EXPECT_EQ(run("cd " + dir_.string() + " && (" + std::string(KAPROG_PATH) + " --show f.cfg >/dev/null)").code, 0);
}

TEST_F(safety, a_trace_into_a_file_of_the_kernel_is_refused_before_the_pager) {
    // This file of the kernel exists and can be opened for writing, so a successful open would not
    // prove that a trace can be kept in it. The refusal must come before the read, so neither
    // progress nor r.cfg may appear.
    const run_result r = program(kaprog_profile, "--virtual-time --trace /proc/self/comm --read-file r.cfg");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("cannot write the trace /proc/self/comm: is a file of the kernel"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("reading"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(at("r.cfg")));
}

// ---- files the user may not write ----

// Root may replace any file, so these cases run as an unprivileged user where the tests run as
// root: the programs through setpriv, in a folder that user may write.
class as_user : public safety {
protected:
    void SetUp() override {
        // Lets user 65534 create files in a folder that belongs to whoever runs the tests.
        fs::permissions(dir_, fs::perms::all);
        ::setenv("XDG_STATE_HOME", at("state").c_str(), 1);
    }
    static std::vector<std::string> prefix() {
        // Without root the prefix is empty and the program runs as the current user, for whom file
        // modes already count.
        if (::geteuid() != 0) return {};
        return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    run_result user_program(const std::string& args) const {
        std::string command;
        // The prefix stands after the cd and before the program, so just the program gives up its
        // rights while the shell keeps those of the test.
        for (const auto& w : prefix()) command += w + " ";
        return run("cd " + dir_.string() + " && " + command + KAPROG_PATH + " " + args);
    }
    // A file of the user's with mode 444.
    void read_only(const std::string& name, const bytes_of& bytes) {
        // The order matters: the file is written while it still can be, then given to the user,
        // and made read-only last. As the user owns it, a refusal comes from the mode and not from
        // a foreign owner. The folder stays writable, so replacing the file by a rename would
        // succeed unless the program looks at the mode. A failed assertion in here leaves this
        // helper, not the test that called it.
        write_all(at(name), bytes);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(at(name).c_str(), 65534, 65534), 0);
        }
        fs::permissions(at(name), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    bool unchanged(const std::string& name, const bytes_of& bytes) const { return holds(at(name), bytes); }
};

TEST_F(as_user, a_file_the_user_may_not_write_is_never_replaced) {
    bytes_of stepping = vec(kaprog_default_file());
    stepping[67] = 1;  // INCRE-1: each verified pager saves the stepped file
    write_all(at("in.cfg"), kaprog_default_file());
    ASSERT_EQ(program(kaprog_profile, "--export in.cfg in.json").code, 0);
    // The export ran as the test's own user, so the file is opened up for the user the cases run
    // as.
    fs::permissions(at("in.json"), fs::perms::all);
    const bytes_of json_text = read_all(at("in.json"));
    struct c {
        const char* args;
        const char* file;  // made mode 444 before the run
        const bytes_of* holds;
        int code;
        const char* says;
    };
    const bytes_of old = vec(kaprog_default_file());
    // The old files already hold the kind the job would write, so the refusal of another kind
    // cannot answer in place of the one tested. The batch needs the stepping file, as otherwise it
    // would have nothing to save in b.cfg.
    const c cases[] = {
        {"--virtual-time --read-file old.cfg", "old.cfg", &old, 2, "cannot save in old.cfg: is read-only for this user (mode 444)"},
        {"--export in.cfg old.json", "old.json", &json_text, 1, "old.json: write file error! (is read-only for this user (mode 444)"},
        {"--import in.json old.cfg", "old.cfg", &old, 1, "old.cfg: write file error! (is read-only for this user (mode 444)"},
        {"--virtual-time --port sim-bench:bench --sim-pagers 1 --batch b.cfg", "b.cfg", &stepping, 1,
         "b.cfg: the stepped addresses could not be saved there (is read-only for this user (mode 444)"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.args);
        read_only(k.file, *k.holds);
        const run_result r = user_program(k.args);
        EXPECT_EQ(r.code, k.code) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
        EXPECT_TRUE(unchanged(k.file, *k.holds));
        EXPECT_EQ(r.out.find("insert a pager"), std::string::npos) << "the batch checks before pager 1: " << r.out;
        // old.cfg is used twice, and without root write_all could not write over the read-only
        // copy left by the earlier case.
        fs::remove(at(k.file));
    }
}

TEST_F(as_user, f3_answered_yes_over_a_read_only_file_shows_the_write_error_and_keeps_it) {
    read_only("ro.cfg", vec(kaprog_default_file()));
    std::vector<std::string> args = prefix();
    // Added after the prefix, so that the program in the terminal runs as the unprivileged user as
    // well.
    for (const char* a : {KAPROG_PATH, "--virtual-time", "--no-log"}) args.emplace_back(a);
    pty_program prog(args);
    ASSERT_TRUE(eventually([&] { return prog.shows("SIMULATED PAGER"); })) << prog.output();
    // This is the F3 key. Each answer below waits for its prompt, since keys sent early could land
    // in the wrong field.
    prog.type("\x1bOR");
    ASSERT_TRUE(eventually([&] { return prog.shows("Filename:"); })) << prog.output();
    prog.type(at("ro.cfg") + "\r");
    ASSERT_TRUE(eventually([&] { return prog.shows("Overwrite?"); })) << prog.output();
    prog.type("y");
    EXPECT_TRUE(eventually([&] { return prog.shows("write file error!"); })) << prog.output();
    EXPECT_TRUE(unchanged("ro.cfg", vec(kaprog_default_file())));
    // The program goes on: the key after the message brings the command bar back.
    const std::size_t shown = prog.output().size();
    prog.type(" ");
    EXPECT_TRUE(eventually([&] { return prog.output().find("SELECT", shown) != std::string::npos; })) << prog.output();
}

TEST_F(as_user, a_transfer_into_a_read_only_record_is_not_started) {
    write_all(at("f.cfg"), kaprog_default_file());
    // The user makes the record with a successful read, so the file is valid and the user's own;
    // the mode set next is all that stands in the way.
    ASSERT_EQ(user_program("--virtual-time --log log.sqlite --read-file r.cfg").code, 0);
    fs::permissions(at("log.sqlite"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const bytes_of before = read_all(at("log.sqlite"));
    struct c {
        const char* job;
        const char* says;
    };
    // --verify expects the read message because it reads the pager in order to compare.
    const c cases[] = {
        {"--write-file f.cfg", "the write is not started"},
        {"--read-file r2.cfg", "the read is not started"},
        {"--verify f.cfg", "the read is not started"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.job);
        const run_result r = user_program("--virtual-time --port sim:p.bin --log log.sqlite " + std::string(k.job));
        // Any failure code will do here; what counts is that the pager stays untouched and the
        // reason is printed.
        EXPECT_NE(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(k.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ok\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("writing"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("reading"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(at("p.bin"))) << "nothing was sent to the simulated pager";
        EXPECT_FALSE(fs::exists(at("r2.cfg")));
        // The record must be the same byte for byte: a job that was not started leaves no entry,
        // not even a failed one.
        EXPECT_EQ(read_all(at("log.sqlite")), before);
    }
}

}  // namespace
}  // namespace pgm::test
