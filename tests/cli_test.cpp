// The command-line modes on the simulated pager, and the programs' own option handling run as
// the user runs them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/clock.h"
#include "sim/sim_pager.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "jobs/pager_jobs.h"
#include "shell/version.h"
#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

// Runs the write and read modes in process against a simulated pager, then starts the built
// programs as child processes and checks their exit codes and output. The fixture gives each test
// its own temporary folder, and dir_ must stay declared after folder_ because it is initialised
// from it. SetUp puts the state folder into the environment, which the child processes inherit.
// The in-process tests share one virtual clock between pager and mode call. In the runs of the
// programs, exit code 1 stands for an operation that failed and 2 for options that are refused.
class cli : public ::testing::Test {
protected:
    temp_folder folder_{"pager-cli-"};
    fs::path dir_ = folder_.path();
    // The programs keep their record of transfers here, never in the home folder.
    void SetUp() override { ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1); }
};

TEST_F(cli, write_file_then_read_file_gives_the_same_configuration) {
    // A fresh clock and pager for each default file keep one profile's pager contents from
    // satisfying the next profile's read.
    for (const auto& k : default_files) {
        SCOPED_TRACE(k.prof.program);
        virtual_clock clk;
        sim_pager pager(clk);
        fs::path in = dir_ / "in.cfg", out = dir_ / "out.cfg";
        write_all(in, k.bytes());
        EXPECT_EQ(write_file_mode({k.prof, pager, clk}, in.string(), false), 0);
        // Checked before the read, so a violation recorded here can only come from the write.
        EXPECT_TRUE(pager.violations.empty());
        EXPECT_EQ(read_file_mode({k.prof, pager, clk}, out.string()), 0);
        auto back = read_all(out);
        // 370 is the 256 image bytes plus three arrays of 38 bytes, one byte per bit. The size is
        // asserted because the comparisons below use iterators up to these offsets.
        ASSERT_EQ(back.size(), 370U);
        file_bytes want = k.bytes();
        // The image as far as it is read back, and the arrays; array 3 as the chip keeps it.
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + k.prof.readback_length, want.begin()));
        // Image bytes from readback_length up to 255 are left out of both comparisons; the arrays
        // start at 256 whatever that length is.
        EXPECT_TRUE(std::equal(back.begin() + 256, back.end(), want.begin() + 256));
    }
}

TEST_F(cli, files_that_fail_the_checks_never_reach_the_pager) {
    // spoil damages a valid default file in place, so a refusal comes from that one change. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    struct c {
        const char* name;
        const VariantProfile& prof;
        void (*spoil)(file_bytes&);
        bool autocorrect;
        int code;
    };
    // A drop's length byte carries 80h as the active flag and the length below it. 89h is
    // therefore an active drop of 9, and twelve of them at bytes 79, 81 and so on up to 101 give
    // 108, over the limit of 100. Bytes 257 to 274 are the 18 address bits of address 1 in the
    // first array; all zero, they leave an address below 8, which is invalid.
    const c cases[] = {
        {"drops over 100", kaprog_profile, [](file_bytes& f) { for (int j = 0; j < 12; ++j) f[79 + 2 * j] = 0x89; }, false, 1},
        {"drops over 100, mprog refuses even with --autocorrect", mprog_profile,
         [](file_bytes& f) { for (int j = 0; j < 12; ++j) f[79 + 2 * j] = 0x89; }, true, 1},
        {"address 1 invalid", kaprog01_profile, [](file_bytes& f) { for (int i = 257; i <= 274; ++i) f[static_cast<std::size_t>(i)] = 0; }, false, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        virtual_clock clk;
        sim_pager pager(clk);
        file_bytes f = k.prof.program == std::string_view("mprog") ? mprog_default_file() : kaprog_default_file();
        k.spoil(f);
        fs::path in = dir_ / "bad.cfg";
        write_all(in, f);
        EXPECT_EQ(write_file_mode({k.prof, pager, clk}, in.string(), k.autocorrect), k.code);
        // The exit code alone would not show that the checks ran before the transfer; the change
        // counter does.
        EXPECT_EQ(pager.changes, 0U);
    }
    // kaprog corrects on request, then writes.
    virtual_clock clk;
    // The earlier pagers are gone, so a nonzero change count below belongs to the corrected write.
    // It uses the same 108-character overrun that mprog refuses above with the same flag.
    sim_pager pager(clk);
    file_bytes f = kaprog_default_file();
    for (int j = 0; j < 12; ++j) f[79 + 2 * j] = 0x89;
    write_all(dir_ / "fix.cfg", f);
    EXPECT_EQ(write_file_mode({kaprog_profile, pager, clk}, (dir_ / "fix.cfg").string(), true), 0);
    EXPECT_NE(pager.changes, 0U);
}

TEST_F(cli, a_failed_verification_and_no_supply) {
    virtual_clock clk;
    // The write itself can run to its end here; reading back finds the old contents, so the mode
    // returns 1.
    sim_pager wp(clk, {.eeprom_write_protect = true});
    write_all(dir_ / "d.cfg", kaprog_default_file());
    EXPECT_EQ(write_file_mode({kaprog_profile, wp, clk}, (dir_ / "d.cfg").string(), false), 1);
    sim_pager none(clk, {.no_supply = true});
    EXPECT_EQ(read_file_mode({kaprog_profile, none, clk}, (dir_ / "x.cfg").string()), 1);
    // A failed read must not leave an empty or partial configuration behind that a later write
    // could pick up.
    EXPECT_FALSE(fs::exists(dir_ / "x.cfg"));
}

TEST_F(cli, programs_answer_their_options) {
    const std::string kaprog = KAPROG_PATH, mprog = MPROG_PATH;
    auto v = run(kaprog + " --version");
    EXPECT_EQ(v.code, 0);
    const std::string version(program_version);
    EXPECT_EQ(v.out, "kaprog " + version + ", TAV21KA programmer V2 (990301)\n");
    EXPECT_EQ(run(mprog + " --version").out, "mprog " + version + ", TAV21M programmer V4 (990628)\n");
    EXPECT_EQ(run(kaprog + " --help").code, 0);
    auto bad = run(kaprog + " --frobnicate");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.out.find("--help"), std::string::npos);
    EXPECT_EQ(run(kaprog + " --port sim --slow 500").code, 2);
    EXPECT_EQ(run(kaprog + " --port parport9 --virtual-time").code, 2);
    auto usb = run(kaprog + " --port /dev/usb/lp0");
    // A USB printer device is refused as an option error, and the message has to name USB as the
    // reason.
    EXPECT_EQ(usb.code, 2);
    EXPECT_NE(usb.out.find("USB"), std::string::npos);
    // "5001" ends kaprog at once, before any terminal is needed.
    EXPECT_EQ(run(kaprog + " 5001 --virtual-time").code, 0);

    // A write through the program itself, and the simulated pager's memory between runs.
    fs::path cfg = dir_ / "p.cfg", sim = dir_ / "pager.sim", back = dir_ / "back.cfg";
    write_all(cfg, kaprog_default_file());
    auto w = run(kaprog + " --virtual-time --port sim:" + sim.string() + " --write-file " + cfg.string());
    EXPECT_EQ(w.code, 0) << w.out;
    EXPECT_NE(w.out.find("ok\n"), std::string::npos);
    // The simulator's memory file has the same 370-byte size as a configuration file. The read
    // that follows is a separate process, so this file is its only link to the write.
    EXPECT_EQ(read_all(sim).size(), 370U);
    EXPECT_EQ(run(kaprog + " --virtual-time --port sim:" + sim.string() + " --read-file " + back.string()).code, 0);
    auto show = run(kaprog + " --show " + back.string());
    EXPECT_EQ(show.code, 0);
    // The address text has now passed through write, stored memory, read and decoding.
    EXPECT_NE(show.out.find("2004000"), std::string::npos);
    auto missing = run(kaprog + " --show " + (dir_ / "none.cfg").string());
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("load file error!"), std::string::npos);
    EXPECT_EQ(run(kaprog + " --virtual-time --port-test").code, 0);
}

// The full screen needs a terminal that can place the cursor: without one the program says why,
// exits with 1 and leaves the terminal as it found it.
TEST_F(cli, a_terminal_the_full_screen_cannot_use_is_named) {
    const std::string kaprog = KAPROG_PATH;
    auto none = run(kaprog + " --virtual-time --port sim");
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "kaprog: standard input and output must be a terminal\n");
    struct c {
        const char* term;
        const char* says;
    };
    const c cases[] = {
        {"no-such-terminal", "kaprog: cannot use the terminal: no description for TERM=no-such-terminal"},
        {"dumb", "kaprog: cannot use the terminal: it cannot position the cursor"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.term);
        // The pseudo-terminal gets the program past the "must be a terminal" check, so what fails
        // is the TERM value, which env sets for this child only.
        pty_program prog({"/usr/bin/env", std::string("TERM=") + k.term, kaprog, "--virtual-time", "--port", "sim"});
        EXPECT_EQ(prog.wait_exit(), 1);
        // Output can still be on its way through the pseudo-terminal when the exit is seen, so the
        // text is polled for.
        EXPECT_TRUE(eventually([&] { return prog.shows(k.says); })) << prog.output();
        const termios t = prog.settings();
        // Line input and echo are what a full-screen program turns off; both must be on after the
        // failed start.
        EXPECT_NE(t.c_lflag & ICANON, 0U);
        EXPECT_NE(t.c_lflag & ECHO, 0U);
    }
}

TEST_F(cli, a_fast_write_that_fails_says_so_and_the_repeat_decides) {
    const std::string kaprog = KAPROG_PATH;
    fs::path cfg = dir_ / "f.cfg";
    write_all(cfg, kaprog_default_file());
    const std::string write = kaprog + " --virtual-time --fast --write-file " + cfg.string();
    struct c {
        const char* options;
        int code;
        const char* told;  // the line on stderr before the repeat; nullptr: no repeat
    };
    // The fast write polls for up to 25 ms. A write time of 10 ms fits, so nothing is repeated; 30
    // ms exceeds it and the slower repeat fails as well. With the long cable only the fast attempt
    // fails, so the repeat turns the result into 0. Under write protection both attempts fail, the
    // first at verification and not at a poll.
    const c cases[] = {
        {"", 0, nullptr},
        // Edges too slow for the fast bus: the polls themselves are misread.
        {" --sim-fault long-cable", 0,
         "the fast write stopped: the EEPROM did not acknowledge within 25 ms of a page write; writing again at the "
         "normal timing\n"},
        {" --sim-fault eeprom-wp", 1, "the fast write did not verify; writing again at the normal timing\n"},
        {" --sim-twr 10", 0, nullptr},
        // Longer than the poll limit and than the fixed wait of the repeat.
        {" --sim-twr 30", 1,
         "the fast write stopped: the EEPROM did not acknowledge within 25 ms of a page write; writing again at the "
         "normal timing\n"},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.options);
        auto r = run(write + k.options);
        EXPECT_EQ(r.code, k.code) << r.out;
        EXPECT_NE(r.out.find(k.code == 0 ? "ok\n" : "fail: "), std::string::npos) << r.out;
        const auto again = r.out.find("writing again");
        // A told text contains "writing again", so once it is found, again is a real position and
        // the search from again + 1 looks for a second repeat.
        if (k.told) {
            EXPECT_NE(r.out.find(k.told), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("writing again", again + 1), std::string::npos) << "one repeat only";
        } else {
            EXPECT_EQ(again, std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(run(kaprog + " --port parport9 --sim-twr 10").code, 2) << "a simulator option on a real port";
}

}  // namespace
}  // namespace pgm::test
