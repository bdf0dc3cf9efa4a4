// The FT232H backend in the real programs, on the machine's real libftdi1 over the emulated
// libusb (tests/fake_libusb.cpp): the adapter's MPSSE engine runs the commands on its own clock
// and its pins drive the simulated pager, whose bytes the tests read back from the store file.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

// Idle pattern as the adapter leaves the lines: data 0xB7, control bit 2 (p16) low; MPSSE kept.
constexpr const char* let_go_idle = "let go: data 0xB7 control 0x00 mpsse 1";

// The files of one test: the emulation's log, the pager's store, the record and the inputs.
class ftdi_port_files {
public:
    std::string path(const std::string& name) const { return dir_.file(name); }

private:
    temp_folder dir_{"ftdi"};
};

class ftdi_port : public ::testing::Test, public ftdi_port_files {
protected:

    // The environment of the emulation: the adapters, its log and the pager's store.
    std::string env(const std::string& serials, const std::string& extra = "") const {
        return "FAKE_FTDI_SERIALS='" + serials + "' FAKE_FTDI_LOG=" + path("log") + " FAKE_FTDI_STORE=" + path("pager.sim") +
               " " + extra + " ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 LD_PRELOAD=" + FAKE_LIBUSB_PATH;
    }
    run_result run_program(const char* program, const std::string& args, const std::string& serials = "FT1",
                           const std::string& extra = "") const {
        return run(env(serials, extra) + " timeout 60 " + program + " --log " + path("record.sqlite") + " " + args);
    }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream f(path("log"));
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        return lines;
    }
    void clear_log() const { std::ofstream(path("log"), std::ios::trunc); }
    std::vector<std::string> violations() const {
        std::vector<std::string> v;
        for (const std::string& l : log())
            if (l.find("VIOLATION") != std::string::npos) v.push_back(l);
        return v;
    }
    bool logged(const std::string& line) const {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool claimed() const {
        for (const std::string& l : log())
            if (l.starts_with("libusb_claim_interface")) return true;
        return false;
    }
    std::vector<std::uint8_t> store() const { return read_all(path("pager.sim")); }
};

std::string last_line(const std::string& out) {
    std::string s = out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') + 1);
}

const char* program_path(const VariantProfile& prof) {
    if (&prof == &kaprog_profile) return KAPROG_PATH;
    if (&prof == &kaprog01_profile) return KAPROG01_PATH;
    return MPROG_PATH;
}

TEST_F(ftdi_port, every_program_writes_reads_and_verifies_a_pager_through_the_adapter) {
    for (const default_file& d : default_files) {
        SCOPED_TRACE(std::string(d.prof.program));
        fs::remove(path("pager.sim"));
        const auto want = d.bytes();
        write_all(path("cfg"), want);
        const char* prog = program_path(d.prof);
        for (const char* speed : {"", "--fast"}) {
            SCOPED_TRACE(speed);
            clear_log();
            fs::remove(path("pager.sim"));
            const run_result w = run_program(prog, std::string(speed) + " --port ftdi --write-file " + path("cfg"));
            EXPECT_EQ(w.code, 0) << w.out;
            EXPECT_EQ(last_line(w.out), "ok") << w.out;
            EXPECT_EQ(violations(), std::vector<std::string>{});
            EXPECT_TRUE(logged(let_go_idle)) << "idle pattern, bit mode not reset";
            // The adapter is claimed once and given back once; every byte went by bulk transfers.
            EXPECT_TRUE(logged("called libusb_claim_interface 1"));
            EXPECT_TRUE(logged("called libusb_release_interface 1"));
            const auto kept = store();
            ASSERT_EQ(kept.size(), 370U);
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + d.prof.readback_length, kept.begin()));
            EXPECT_TRUE(std::equal(want.begin() + 256, want.end(), kept.begin() + 256)) << "the decoder arrays";
        }
        clear_log();
        const run_result r = run_program(prog, "--port ftdi:FT1 --read-file " + path("back"));
        EXPECT_EQ(r.code, 0) << r.out;
        const auto back = read_all(path("back"));
        ASSERT_EQ(back.size(), 370U);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + d.prof.readback_length, back.begin()));
        EXPECT_TRUE(std::equal(want.begin() + 256, want.end(), back.begin() + 256));
        const run_result v = run_program(prog, "--port ftdi --verify " + path("cfg"));
        EXPECT_EQ(v.code, 0) << v.out;
        EXPECT_EQ(violations(), std::vector<std::string>{});
    }
    // The record names the adapter by its serial number.
    const run_result rec = run(std::string(KAPROG_PATH) + " --log " + path("record.sqlite") + " --log-export csv");
    EXPECT_NE(rec.out.find(",ftdi:FT1,"), std::string::npos) << rec.out;
    EXPECT_EQ(rec.out.find(",ftdi,"), std::string::npos) << rec.out;
}

// The program on a pseudo-terminal, its adapter emulated.
std::vector<std::string> on_adapter(const ftdi_port_files& f, std::vector<std::string> args) {
    std::vector<std::string> all = {"/usr/bin/env", "FAKE_FTDI_SERIALS=FT1", "FAKE_FTDI_LOG=" + f.path("log"),
                                    "FAKE_FTDI_STORE=" + f.path("pager.sim"), std::string("LD_PRELOAD=") + FAKE_LIBUSB_PATH,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The times `text` stands in the terminal's output.
std::size_t shown(pty_program& prog, const std::string& text) {
    const std::string out = prog.output();
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

// A command key, then its result ("ok!" once more), then the key that takes the result away.
void command(pty_program& prog, const std::string& key) {
    const std::size_t before = shown(prog, "ok!");
    prog.type(key);
    ASSERT_TRUE(eventually([&] { return shown(prog, "ok!") > before || prog.shows("fail!"); }, 30s)) << prog.output();
    ASSERT_FALSE(prog.shows("fail!")) << prog.output();
    // The next key goes in once the result has given way to the command bar.
    const std::size_t drawn = prog.output().size();
    prog.type("\033[C");  // taken by the result, which gives way to the command bar
    ASSERT_TRUE(eventually([&] { return prog.output().size() > drawn; })) << "the bar is back";
}

TEST_F(ftdi_port, the_full_screen_writes_with_f1_reads_with_f2_and_traces) {
    pty_program prog(on_adapter(*this, {KAPROG_PATH, "--log", path("record.sqlite"), "--port", "ftdi", "--trace", path("t.vcd")}));
    ASSERT_TRUE(eventually([&] { return prog.shows("SELECT"); })) << prog.output();
    command(prog, "\033OP");  // F1
    // F2 shows no result: the pages are drawn again, and the command bar.
    const std::size_t before = prog.output().size();
    prog.type("\033OQ");
    auto read_done = [&] {
        const std::string after = prog.output().substr(before);
        const std::size_t reading = after.find("Read from pager...");
        return reading != std::string::npos && after.find("RD PAGER", reading) != std::string::npos;
    };
    ASSERT_TRUE(eventually(read_done, 30s)) << prog.output().substr(before);
    prog.type("\033");
    ASSERT_TRUE(eventually([&] { return prog.shows("(Y/N)") || prog.shows("Y/N"); })) << prog.output();
    prog.type("Y");
    EXPECT_EQ(prog.wait_exit(), 0) << prog.output();
    const auto want = kaprog_default_file();
    const auto kept = store();
    ASSERT_EQ(kept.size(), 370U);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + kaprog_profile.readback_length, kept.begin()));
    EXPECT_EQ(violations(), std::vector<std::string>{});
    EXPECT_TRUE(logged(let_go_idle));
    // The trace has every line's changes: scl toggles thousands of times in a write.
    std::ifstream t(path("t.vcd"));
    const std::string vcd((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    EXPECT_NE(vcd.find("$var wire 1"), std::string::npos);
    EXPECT_GT(std::count(vcd.begin(), vcd.end(), '#'), 5000);
    // Both transfers recorded, on the adapter by its serial number.
    const std::string rows = run(std::string(KAPROG_PATH) + " --log " + path("record.sqlite") + " --log-export csv").out;
    for (const char* op : {",F1,", ",F2,"}) {
        const std::size_t at = rows.find(op);
        ASSERT_NE(at, std::string::npos) << op << "\n" << rows;
        const std::size_t line = rows.rfind('\n', at) + 1;
        EXPECT_NE(rows.substr(line, at - line).find(",ftdi:FT1,"), std::string::npos) << rows;
    }
}

TEST_F(ftdi_port, the_bit_editor_writes_the_bit_typed) {
    const auto defaults = kaprog01_default_file();
    write_all(path("cfg"), defaults);
    ASSERT_EQ(run_program(KAPROG01_PATH, "--port ftdi --write-file " + path("cfg")).code, 0);
    const std::uint8_t first = defaults[256];
    pty_program prog(on_adapter(*this, {KAPROG01_PATH, "5001", "--port", "ftdi"}));
    ASSERT_TRUE(eventually([&] { return prog.shows("[F1]"); })) << prog.output();
    command(prog, "\033OQ");            // F2 reads the arrays the pager holds
    prog.type(first != 0 ? "0" : "1");  // the first bit of array 1, the other way
    command(prog, "\033OP");            // F1
    prog.type("\033");
    ASSERT_TRUE(eventually([&] { return prog.shows("Y/N"); })) << prog.output();
    prog.type("Y");
    EXPECT_EQ(prog.wait_exit(), 0) << prog.output();
    const auto kept = store();
    ASSERT_EQ(kept.size(), 370U);
    EXPECT_EQ(kept[256], first != 0 ? 0 : 1);
    EXPECT_TRUE(std::equal(defaults.begin() + 257, defaults.end(), kept.begin() + 257)) << "the other bits kept";
    EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(ftdi_port, a_batch_writes_the_pager_and_waits_for_it_to_go) {
    const auto want = kaprog_default_file();
    write_all(path("cfg"), want);
    const pid_t pid = spawn({"/usr/bin/env", "FAKE_FTDI_SERIALS=FT1", "FAKE_FTDI_LOG=" + path("log"),
                             "FAKE_FTDI_STORE=" + path("pager.sim"), std::string("LD_PRELOAD=") + FAKE_LIBUSB_PATH,
                             "ASAN_OPTIONS=verify_asan_link_order=0", KAPROG_PATH, "--port", "ftdi", "--batch", path("cfg"),
                             "--count", "1", "--log", path("record.sqlite")},
                            path("out"), path("err"));
    auto text = [&] {
        std::ifstream o(path("out")), e(path("err"));
        return std::string((std::istreambuf_iterator<char>(o)), {}) + std::string((std::istreambuf_iterator<char>(e)), {});
    };
    // The supply line, read through the adapter, says the pager is still in.
    ASSERT_TRUE(eventually([&] { return text().find("take the pager out") != std::string::npos; }, 30s)) << text();
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_for_exit(pid), 128 + SIGINT);
    EXPECT_NE(text().find("pager 1 of 1: ok"), std::string::npos) << text();
    const auto kept = store();
    ASSERT_EQ(kept.size(), 370U);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + kaprog_profile.readback_length, kept.begin()));
    EXPECT_EQ(violations(), std::vector<std::string>{});
    EXPECT_TRUE(logged(let_go_idle));
}

TEST_F(ftdi_port, the_port_test_names_the_lines_by_db25_pin) {
    const run_result r = run_program(KAPROG_PATH, "--port ftdi --port-test");
    EXPECT_EQ(r.code, 0) << r.out;
    // The inputs as the pager drives them through the adapter: the supply is on.
    EXPECT_NE(r.out.find("supply (pin 12) 1"), std::string::npos) << r.out;
    for (const char* line : {"reset       pin 2", "scl         pin 3", "p09         pin 9", "p16         pin 16"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(last_line(r.out).find("Back to the idle pattern."), std::string::npos) << r.out;
    // (The pager sees lines change out of any protocol here: its complaints are expected.)
    EXPECT_TRUE(logged(let_go_idle));
}

TEST_F(ftdi_port, the_adapter_is_chosen_by_serial_and_refused_when_it_cannot_be) {
    write_all(path("cfg"), kaprog_default_file());
    struct choice_case {
        const char* name;
        const char* serials;
        const char* port;
        const char* faults;
        int code;
        std::vector<std::string> says;
    };
    const choice_case cases[] = {
        {"the one adapter", "FT1", "ftdi", "", 0, {"ok"}},
        {"one of two by serial", "FT1,FT2", "ftdi:FT2", "", 0, {"ok"}},
        {"the only one, without a serial number", "-", "ftdi", "", 0, {"ok"}},
        {"two without a serial", "FT1,FT2", "ftdi", "", 2, {"2 FT232H adapters", "FT1, FT2", "--port ftdi:SERIAL"}},
        {"a serial not plugged in", "FT1,FT2", "ftdi:FT9", "", 2, {"serial number FT9", "FT1, FT2", "--list-ports"}},
        {"no adapter", "", "ftdi", "", 2, {"no FT232H", "--port ftdi", "--port ftdi:SERIAL", "--list-ports"}},
        {"permission denied", "FT1", "ftdi", "eacces", 2, {"permission denied", "60-pager-programmers-ft232h.rules", "plugdev"}},
        {"permission denied, by serial", "FT1", "ftdi:FT1", "eacces", 2, {"permission denied", "60-pager-programmers-ft232h.rules"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_log();
        const run_result r = run_program(KAPROG_PATH, std::string("--port ") + c.port + " --write-file " + path("cfg"),
                                         c.serials, std::string("FAKE_FTDI_FAULTS=") + c.faults);
        EXPECT_EQ(r.code, c.code) << r.out;
        for (const std::string& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        EXPECT_EQ(violations(), std::vector<std::string>{});
        // A refusal sends nothing to any adapter.
        if (c.code != 0) {
            EXPECT_FALSE(claimed());
        }
    }
}

TEST_F(ftdi_port, list_ports_shows_the_adapters_or_none) {
    const run_result two = run_program(KAPROG_PATH, "--list-ports", "FT1,-");
    EXPECT_EQ(two.code, 0) << two.out;
    EXPECT_NE(two.out.find("  FT1  FT232H fake"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("(no serial number: --port ftdi)"), std::string::npos) << two.out;
    const run_result none = run_program(KAPROG_PATH, "--list-ports", "");
    EXPECT_EQ(none.code, 0) << none.out;
    EXPECT_NE(none.out.find("FT232H USB adapters (--port ftdi:SERIAL): none"), std::string::npos) << none.out;
    const run_result denied = run_program(KAPROG_PATH, "--list-ports", "FT1", "FAKE_FTDI_FAULTS=eacces");
    EXPECT_NE(denied.out.find("permission denied"), std::string::npos) << denied.out;
    EXPECT_FALSE(claimed());
}

TEST_F(ftdi_port, an_adapter_unplugged_at_any_point_fails_the_run_without_a_hang) {
    write_all(path("cfg"), kaprog_default_file());
    // Bulk transfers: the open's first ones, the page writes, the read-back, the decoder arrays.
    for (const char* after : {"1", "3", "10", "40", "100", "150", "200", "230"}) {
        SCOPED_TRACE(after);
        clear_log();
        const run_result r = run_program(KAPROG_PATH, "--port ftdi --write-file " + path("cfg"), "FT1",
                                         std::string("FAKE_FTDI_UNPLUG_AFTER=") + after);
        EXPECT_NE(r.code, 0) << r.out;
        EXPECT_NE(r.code, 124) << "ended by timeout: it hung\n" << r.out;
        EXPECT_NE(last_line(r.out), "ok") << r.out;
        EXPECT_NE(r.out.find("stopped answering (unplugged?)"), std::string::npos) << r.out;
        EXPECT_TRUE(logged("unplugged after " + std::string(after) + " bulk transfers"));
        // Gone during the transfer, not while the adapter was being opened: the write failed.
        if (r.code == 1) {
            EXPECT_NE(("\n" + r.out).find("\nfail: the interface stopped answering (an adapter unplugged?)\n"), std::string::npos)
                << r.out;
        }
    }
}

TEST_F(ftdi_port, a_batch_whose_adapter_goes_fails_the_pager_and_ends) {
    write_all(path("cfg"), kaprog_default_file());
    // Gone in the read-back: the pager fails, and the wait for it to be taken out does not last.
    const run_result r = run_program(KAPROG_PATH, "--port ftdi --batch " + path("cfg") + " --count 1", "FT1",
                                     "FAKE_FTDI_UNPLUG_AFTER=150");
    EXPECT_EQ(r.code, 1) << r.out;
    for (const char* says : {"pager 1 of 1: fail", "stopped answering (unplugged?)", "batch ended early: 0 verified, 1 failed"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
}

}  // namespace
}  // namespace pgm::test
