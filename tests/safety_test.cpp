// The programs as a user runs them where things go wrong: every failed transfer names its cause on
// the command line, in the batch and in the record, a read of no pager saves nothing, and a job
// that is given the wrong files, or files it may not replace, refuses before anything is lost.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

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

bool holds(const std::string& path, const file_bytes& bytes) {
    const auto now = read_all(path);
    return std::equal(now.begin(), now.end(), bytes.begin(), bytes.end());
}

std::string program_path(const VariantProfile& p) {
    std::string_view n = p.program;
    return n == "kaprog" ? KAPROG_PATH : n == "mprog" ? MPROG_PATH : KAPROG01_PATH;
}

class safety : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // The program run in the test's folder, stdout and stderr together.
    run_result program(const VariantProfile& p, const std::string& args) const {
        return run("cd " + dir_.string() + " && " + program_path(p) + " " + args);
    }
    // The record's entries, read back through the program's own export.
    json entries(const std::string& log = "log.sqlite") const {
        const run_result r = run("(cd " + dir_.string() + " && " + std::string(KAPROG_PATH) + " --log " + log +
                                 " --log-export json) 2>/dev/null");
        return json::parse(r.out, nullptr, false);
    }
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
    const c cases[] = {
        {"nosupply", 1, nullptr, "supply", "no-supply"},
        {"eeprom-absent", 1, "fail: the memory did not acknowledge (no pager, or a cable fault)\n", "fail",
         "no-acknowledge"},
        {"eeprom-wp", 1, "fail: the memory acknowledged but kept its old contents (write-protected?)\n", "fail",
         "kept-old-contents"},
        {"decoder-absent", 1, "fail: the decoder did not answer\n", "fail", "decoder-silent"},
    };
    for (const auto& prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        const default_file* file = nullptr;
        for (const auto& d : default_files)
            if (&d.prof == prof) file = &d;
        ASSERT_NE(file, nullptr);
        write_all(at("f.cfg"), file->bytes());
        for (const c& k : cases) {
            SCOPED_TRACE(std::string(prof->program) + " " + k.fault);
            fs::remove(at("log.sqlite"));
            const run_result r =
                program(*prof, "--virtual-time --log log.sqlite --sim-fault " + std::string(k.fault) + " --write-file f.cfg");
            EXPECT_EQ(r.code, k.code) << r.out;
            const std::string says = k.says != nullptr ? k.says : message_text(*prof, msgno::no_supply);
            EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("ok\n"), std::string::npos) << r.out;
            // A failed verification lists the bytes as before.
            if (k.says != nullptr) {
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
    const c cases[] = {
        {"eeprom-absent", "the memory did not acknowledge (no pager, or a cable fault); nothing saved: no pager answered\n",
         "fail", "no-acknowledge"},
        {"decoder-absent", "the decoder did not answer", "fail", "decoder-silent"},
        {"nosupply", "No power supply error!", "supply", "no-supply"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.fault);
        fs::remove(at("log.sqlite"));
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
    const run_result blank = program(kaprog_profile, "--virtual-time --log log.sqlite --read-file blank.cfg");
    EXPECT_EQ(blank.code, 0) << blank.out;
    EXPECT_TRUE(fs::exists(at("blank.cfg")));
    const json e = entries();
    ASSERT_TRUE(e.is_array() && e.size() == 1);
    EXPECT_EQ(e[0]["result"], "ok");
    EXPECT_EQ(e[0]["cause"], "");
}

TEST_F(safety, a_batch_names_the_cause_of_each_failed_pager) {
    write_all(at("b.cfg"), kaprog_default_file());
    const run_result r = program(kaprog_profile,
                                 "--virtual-time --log log.sqlite --port sim-bench:bench --sim-pagers 3 "
                                 "--sim-fault eeprom-wp@1 --sim-fault decoder-absent@2 --batch b.cfg");
    EXPECT_NE(r.out.find("pager 1: fail (the memory acknowledged but kept its old contents (write-protected?))"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("pager 1: fail (the decoder did not answer)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": 1 verified, 2 failed; addresses used: 2004000;"), std::string::npos) << r.out;
    const json e = entries();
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
    ASSERT_TRUE(eventually([&] {
        const auto err = read_all(at("err"));
        return std::string(err.begin(), err.end()).find("writing 10%") != std::string::npos;
    }));
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_for_exit(pid), 128 + SIGINT);
    const auto bytes = read_all(at("out"));
    const std::string out(bytes.begin(), bytes.end());
    EXPECT_NE(out.find("pager 1: interrupted"), std::string::npos) << out;
    EXPECT_NE(out.find("batch stopped: 0 verified, 0 failed, 1 interrupted;"), std::string::npos) << out;
    const json e = entries();
    ASSERT_TRUE(e.is_array() && e.size() == 1) << e.dump();
    EXPECT_EQ(e[0]["result"], "interrupted");
    EXPECT_EQ(e[0]["cause"], "stopped");
}

}  // namespace
}  // namespace pgm::test
