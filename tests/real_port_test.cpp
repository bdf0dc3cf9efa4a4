// The libieee1284 backend on the machine's own libieee1284, with an emulated ppdev underneath
// (tests/fake_ppdev.cpp): the library finds the port in /proc/sys/dev/parport, opens and claims
// it through the driver's ioctls, and the simulated pager sits behind the registers. So claim and
// release, the register values and the status bits are checked against the library itself, and a
// transfer runs end to end through the real program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "port/ieee1284_port.h"
#include "port/interface_lines.h"
#include "profiles/kaprog.h"
#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/test_files.h"

extern "C" int fake_ppdev_linked();

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

// The port through the real library, or nullptr and the reason in `error`.
std::unique_ptr<ieee1284_port> open_port(const std::string& name, std::string& error) {
    opened<ieee1284_port> p = open_ieee1284_port(name);
    error = p.result.error();
    return std::move(p.port);
}

class real_port : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fake_ppdev_linked(), 1);
        char templ[] = "/tmp/rpXXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        add_port("parport0", "888\t1912\n");
        ::setenv("FAKE_PPDEV_ROOT", (dir_ / "root").c_str(), 1);
        ::setenv("FAKE_PPDEV_LOG", (dir_ / "log").c_str(), 1);
        for (const char* v : {"FAKE_PPDEV_STORE", "FAKE_PPDEV_FAULTS", "FAKE_PPDEV_STATUS"}) ::unsetenv(v);
    }
    void TearDown() override {
        for (const char* v : {"FAKE_PPDEV_ROOT", "FAKE_PPDEV_LOG", "FAKE_PPDEV_STORE", "FAKE_PPDEV_FAULTS",
                              "FAKE_PPDEV_STATUS"})
            ::unsetenv(v);
        fs::remove_all(dir_);
    }

    // A port as the kernel lists it: its folder and the files the library reads.
    void add_port(const std::string& name, const std::string& base_addr) {
        const fs::path d = dir_ / "root" / "proc/sys/dev/parport" / name;
        fs::create_directories(d);
        std::ofstream(d / "base-addr") << base_addr;
        std::ofstream(d / "irq") << "-1\n";
        std::ofstream(d / "dma") << "-1\n";
        std::ofstream(d / "modes") << "PCSPP,TRISTATE\n";
    }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream f(dir_ / "log");
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        return lines;
    }
    // Emptied, not removed: the emulation appends to the file it has open.
    void clear_log() const { std::ofstream(dir_ / "log", std::ios::trunc); }

    static long count(const std::vector<std::string>& lines, const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
    static std::vector<std::string> violations(const std::vector<std::string>& lines) {
        std::vector<std::string> v;
        for (const auto& l : lines)
            if (l.starts_with("VIOLATION")) v.push_back(l);
        return v;
    }
    // Every claim that was granted was released again.
    static void all_released(const std::vector<std::string>& lines) {
        EXPECT_EQ(count(lines, "PPCLAIM") - count(lines, "PPCLAIM busy"), count(lines, "PPRELEASE"));
        EXPECT_EQ(count(lines, "open "), count(lines, "close "));
    }

    fs::path dir_;
};

TEST_F(real_port, the_library_finds_opens_claims_and_releases_the_port) {
    for (const char* name : {"parport0", "/dev/parport0"}) {
        SCOPED_TRACE(name);
        clear_log();
        std::string error;
        {
            auto port = open_port(name, error);
            ASSERT_NE(port, nullptr) << error;
            EXPECT_EQ(port->describe(), "parport0 (/dev/parport0)");
            const auto opened = log();
            // Exclusive before the claim, so that no printer driver can come in between.
            const auto rw = std::find(opened.begin(), opened.end(), "open /dev/parport0 rw");
            ASSERT_NE(rw, opened.end());
            ASSERT_GE(opened.end() - rw, 3);
            EXPECT_EQ(rw[1], "PPEXCL");
            EXPECT_EQ(rw[2], "PPCLAIM exclusive");
            EXPECT_EQ(opened.back(), "PPDATADIR 0") << "the data lines drive";
            EXPECT_EQ(count(opened, "PPRELEASE") + 1, count(opened, "PPCLAIM")) << "held while the port lives";
        }
        const auto closed = log();
        EXPECT_TRUE(closed.back() == "close /dev/parport0") << closed.back();
        EXPECT_EQ(violations(closed), std::vector<std::string>{});
        all_released(closed);
    }
}

TEST_F(real_port, register_values_pass_the_library_unchanged) {
    std::string error;
    auto hw = open_port("parport0", error);
    ASSERT_NE(hw, nullptr) << error;
    pgm::port& lines = hw->lines();
    char want[32];
    for (const std::uint8_t v : {0x00, 0xB7, 0x48, 0x01, 0xFE, 0xFF}) {
        SCOPED_TRACE(v);
        lines.write_data(v);
        std::snprintf(want, sizeof want, "PPWDATA 0x%02X", v);
        EXPECT_EQ(log().back(), want);
        EXPECT_EQ(lines.read_data(), v);
    }
    // The four line bits reach the register as written; the direction bit (5) never does.
    struct control_case {
        std::uint8_t written, reg;
    };
    for (const control_case c : {control_case{0x00, 0x00}, {mask_of(line_id::p16), mask_of(line_id::p16)}, {0x0B, 0x0B}, {0x0F, 0x0F},
                                 {0x24, 0x04}, {0xF0, 0x00}}) {
        SCOPED_TRACE(c.written);
        lines.write_control(c.written);
        std::snprintf(want, sizeof want, "PPWCONTROL 0x%02X", c.reg);
        EXPECT_EQ(log().back(), want);
        EXPECT_EQ(lines.read_control(), c.reg);
    }
    // Each status line as the register has it, bit 7 (which the port inverts) included.
    for (const std::uint8_t s : {0x00, 0x08, 0x10, 0x20, 0x40, 0x80, 0x78, 0xF8, 0xA0}) {
        SCOPED_TRACE(s);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", s);
        ::setenv("FAKE_PPDEV_STATUS", hex, 1);
        EXPECT_EQ(lines.read_status(), s);
    }
    EXPECT_EQ(hw->fault(), std::nullopt);
    EXPECT_EQ(violations(log()), std::vector<std::string>{});
}

TEST_F(real_port, the_status_bits_show_the_pager_behind_the_port) {
    struct pager_case {
        const char* faults;
        std::uint8_t data;
        std::uint8_t status;
    };
    const pager_case cases[] = {
        // The idle pattern: supply, and the bus's data line released high.
        {"", 0xB7, mask_of(line_id::supply) | mask_of(line_id::sda_in)},
        {"", 0xB3, mask_of(line_id::supply)},  // sda driven low
        {"nosupply", 0xB7, mask_of(line_id::sda_in)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("faults '") + c.faults + "' data " + std::to_string(c.data));
        ::setenv("FAKE_PPDEV_FAULTS", c.faults, 1);
        std::string error;
        auto port = open_port("parport0", error);
        ASSERT_NE(port, nullptr) << error;
        port->lines().write_data(c.data);
        EXPECT_EQ(port->lines().read_status(), c.status);
    }
}

TEST_F(real_port, each_failure_of_the_library_gets_its_message_and_leaves_nothing_claimed) {
    struct failure_case {
        const char* name;
        const char* port;
        const char* faults;
        bool no_ports;
        std::string message;
    };
    const failure_case cases[] = {
        {"held by a printer driver", "parport0", "busy", false, "parport0 is in use: unload the lp printer driver"},
        {"no permission", "parport0", "eacces", false, "permission denied on /dev/parport0: add yourself to the lp group"},
        {"another port", "parport3", "", false, "no parallel port parport3; this machine has: parport0 (/dev/parport0, 0x378)"},
        {"no ports at all", "parport0", "", true, "no parallel port found (looking for parport0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_log();
        if (c.no_ports) fs::remove_all(dir_ / "root" / "proc/sys/dev/parport/parport0");
        ::setenv("FAKE_PPDEV_FAULTS", c.faults, 1);
        std::string error;
        auto port = open_port(c.port, error);
        EXPECT_EQ(port, nullptr);
        EXPECT_TRUE(error.starts_with(c.message)) << error;
        const auto lines = log();
        EXPECT_EQ(violations(lines), std::vector<std::string>{});
        all_released(lines);
    }
}

// ---- the real program on the emulated port ----------------------------------------------------

run_result run_kaprog(const std::string& args) {
    // A sanitizer runtime wants to be the first library; the emulation comes first here, which is
    // sound for it since it only passes calls on.
    return run("ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 LD_PRELOAD=" + std::string(FAKE_PPDEV_PATH) +
               " timeout 60 " + KAPROG_PATH + " " + args);
}

TEST_F(real_port, the_program_writes_and_reads_a_pager_through_the_library) {
    const fs::path cfg = dir_ / "good.cfg", back = dir_ / "back.cfg", store = dir_ / "pager.sim";
    write_all(cfg, kaprog_default_file());
    ::setenv("FAKE_PPDEV_STORE", store.c_str(), 1);
    struct transfer_case {
        const char* name;
        std::string args;
        const char* faults;
        int code;
        const char* last_line;
        bool transfers;
    };
    const transfer_case cases[] = {
        {"write", "--port parport0 --write-file " + cfg.string(), "", 0, "ok", true},
        {"read", "--port parport0 --read-file " + back.string(), "", 0, "reading 100%", true},
        {"write without supply", "--port /dev/parport0 --write-file " + cfg.string(), "nosupply", 1,
         "No power supply error!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_log();
        ::setenv("FAKE_PPDEV_FAULTS", c.faults, 1);
        const run_result r = run_kaprog(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        std::string last = r.out.substr(0, r.out.size() - 1);
        last = last.substr(last.rfind('\n') + 1);
        EXPECT_NE(last.find(c.last_line), std::string::npos) << r.out;
        const auto lines = log();
        ASSERT_GE(lines.size(), 2U);
        EXPECT_EQ(violations(lines), std::vector<std::string>{});
        all_released(lines);
        if (c.transfers) {
            // Released with the idle pattern on the lines and p16 (control bit 2) low.
            EXPECT_EQ(lines[lines.size() - 2], "PPRELEASE data 0xB7 control 0x00");
        } else {
            // Stopped at the supply test: not a line was changed.
            EXPECT_EQ(count(lines, "PPWDATA") + count(lines, "PPWCONTROL"), 0);
            EXPECT_TRUE(lines[lines.size() - 2].starts_with("PPRELEASE")) << lines[lines.size() - 2];
        }
        EXPECT_EQ(lines.back(), "close /dev/parport0");
    }
    const auto want = kaprog_default_file();
    const auto kept = read_all(store), read_back = read_all(back);
    ASSERT_EQ(kept.size(), 370U);
    ASSERT_EQ(read_back.size(), 370U);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + kaprog_profile.readback_length, kept.begin()));
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + kaprog_profile.readback_length, read_back.begin()));
    EXPECT_TRUE(std::equal(kept.begin() + 256, kept.end(), read_back.begin() + 256)) << "the arrays as the pager holds them";
}

}  // namespace
}  // namespace pgm::test
