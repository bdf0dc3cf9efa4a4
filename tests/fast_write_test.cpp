// The fast bus and acknowledge polling against the EEPROM model, the masters the model refuses,
// the repeat at the normal timing and what it shows, and the trace of a fast write as sigrok's
// decoders read it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/initram.h"
#include "bus/bus_bracket.h"
#include "bus/at24c01.h"
#include "bus/at24c01_timing.h"
#include "bus/pcf5001.h"
#include "commands/pager_io.h"
#include "term/keys.h"
#include "port/vcd_trace.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "tests/iface_bench.h"
#include "tests/program_run.h"

namespace pgm::test {
namespace {

constexpr std::uint64_t ms = 1'000'000;

// Bytes with no simple relation between address and value, so a misplaced page cannot look right.
image pattern_image(std::uint32_t seed) {
    image img{};
    for (std::uint8_t& b : img) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return img;
}

sim_faults part(std::uint64_t write_cycle_ns, std::uint64_t edge_ns = 0) {
    sim_faults f;
    f.eeprom_timing.write_cycle_ns = write_cycle_ns;
    f.eeprom_timing.edge_ns = edge_ns;
    return f;
}

// The image out and back in on the two-wire bus alone, as the write command does it.
struct image_transfer {
    poll_result pages = poll_result::done;
    std::uint8_t verified = 0;
    std::uint64_t write_ns = 0;  // from the start of the first page to the end of the last cycle
};
image_transfer write_and_read_image(bench& b, const image& out) {
    image_transfer t;
    const bus_bracket held(b.ctx);
    const std::uint64_t t0 = b.clk.now_ns();
    t.pages = wr_page(b.ctx, 0, out);
    t.write_ns = b.clk.now_ns() - t0;
    image in{};
    rd_page(b.ctx, 0, in);
    t.verified = verifybuf(b.ctx, in, out);
    return t;
}

// ---- polling against the part's write cycle ----------------------------------------------------

TEST(fast_bus, polling_waits_as_long_as_the_part_needs_where_the_fixed_wait_does_not) {
    const std::uint64_t h = counts_to_ns(at24::fast_half_bit);
    const std::uint64_t page_bus = 278 * h;                          // start, 10 bytes, stop
    const std::uint64_t poll_period = counts_to_ns(at24::poll_gap) + 35 * h;  // gap, start, address, stop
    struct c {
        std::uint64_t write_cycle_ns;
        bus_speed speed;
        bool verifies;
    };
    const c cases[] = {
        {5 * ms, bus_speed::fast, true},     {10 * ms, bus_speed::fast, true},
        {20 * ms, bus_speed::fast, true},    {5 * ms, bus_speed::design, true},
        // kaprog01's fixed wait is a hair under 10 ms; the next start comes two half-bits later.
        {10 * ms, bus_speed::design, true},
        {20 * ms, bus_speed::design, false},  // longer than either program's fixed wait
    };
    for (const variant& v : variants)
        for (const c& k : cases) {
            SCOPED_TRACE(std::string(v.name) + (k.speed == bus_speed::fast ? ", fast, " : ", design, ") +
                         std::to_string(k.write_cycle_ns / ms) + " ms");
            bench b(v, part(k.write_cycle_ns));
            b.ctx.speed = k.speed;
            const image out = pattern_image(7);
            const image_transfer t = write_and_read_image(b, out);
            EXPECT_EQ(t.pages, poll_result::done);
            EXPECT_EQ(t.verified, k.verifies ? 1 : 0);
            EXPECT_EQ(b.pager.eeprom == out, k.verifies);
            if (k.verifies) {
                EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
            } else {
                ASSERT_FALSE(b.pager.violations.empty());
                EXPECT_EQ(b.pager.violations.front(), "write during write cycle");
            }
            if (k.speed == bus_speed::fast) {
                // Each page costs its bus time, the part's cycle and at most two poll periods.
                EXPECT_GE(t.write_ns, 32 * (page_bus + k.write_cycle_ns));
                EXPECT_LE(t.write_ns, 32 * (page_bus + k.write_cycle_ns + 2 * poll_period));
            }
        }
}

TEST(fast_bus, a_part_still_busy_after_25_ms_takes_no_more_pages) {
    bench b(variants[0], part(30 * ms));
    b.ctx.speed = bus_speed::fast;
    const image out = pattern_image(3);
    ini_pin(b.ctx);
    const std::uint64_t t0 = b.clk.now_ns();
    EXPECT_EQ(wr_page(b.ctx, 0, out), poll_result::gave_up);
    const std::uint64_t took = b.clk.now_ns() - t0;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8, b.pager.eeprom.begin())) << "the first page";
    EXPECT_TRUE(std::all_of(b.pager.eeprom.begin() + 8, b.pager.eeprom.end(), [](std::uint8_t x) { return x == 0xFF; }));
    // The first page's bus time, polls up to the limit, and the one last poll after it.
    const std::uint64_t h = counts_to_ns(at24::fast_half_bit);
    EXPECT_GE(took, at24::poll_limit_ns);
    EXPECT_LT(took, at24::poll_limit_ns + 278 * h + 2 * (counts_to_ns(at24::poll_gap) + 35 * h));
    EXPECT_TRUE(b.pager.violations.empty()) << "polls are refused, not violations: " << joined(b.pager.violations);
}

TEST(fast_bus, the_first_poll_waits_as_long_as_the_last_page_was_busy) {
    const std::uint64_t h = counts_to_ns(at24::fast_half_bit);
    const std::uint64_t poll = 35 * h;
    struct c {
        std::uint64_t write_cycle_ns, busy_before;
        std::uint64_t busy_after_min, busy_after_max;  // what the next page will expect
    };
    const c cases[] = {
        {5 * ms, 0, 5 * ms - poll - counts_to_ns(at24::poll_gap), 5 * ms},  // learnt from scratch
        {5 * ms, 5 * ms - poll / 2, 5 * ms - poll, 5 * ms},                  // steady
        {5 * ms, 8 * ms, 6 * ms, 6 * ms},  // the part got quicker: answered at once, look earlier
        {20 * ms, 5 * ms, 20 * ms - poll, 20 * ms},  // slower: polls follow each other until it answers
    };
    for (const c& k : cases) {
        SCOPED_TRACE(std::to_string(k.write_cycle_ns) + " ns part, expected " + std::to_string(k.busy_before));
        bench b(variants[1], part(k.write_cycle_ns));
        b.ctx.speed = bus_speed::fast;
        const image out = pattern_image(1);
        ini_pin(b.ctx);
        std::uint64_t busy = k.busy_before;
        EXPECT_EQ(wr_8bytes(b.ctx, 0, 0, 0, out, &busy), poll_result::done);
        EXPECT_GE(busy, k.busy_after_min);
        EXPECT_LE(busy, k.busy_after_max);
        EXPECT_EQ(wr_8bytes(b.ctx, 0, 8, 8, out, &busy), poll_result::done) << "the next page is taken";
        EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, b.pager.eeprom.begin()));
    }
}

// ---- masters the model refuses, and the margins it accepts --------------------------------------

// A master that polls, but gives up after `patience` and writes the next page anyway.
void impatient_wr_page(iface_ctx& ctx, const image& out, std::uint64_t patience) {
    for (int i = 0; i < 32; ++i) {
        dummy_wr(ctx, 0, static_cast<std::uint8_t>(i * 8));
        for (int k = 0; k < 8; ++k) {
            wr_8bits(ctx, out[static_cast<std::size_t>(i * 8 + k)]);
            ack_in(ctx);
        }
        e2stop(ctx);
        const std::uint64_t began = ctx.clk.now_ns();
        while (ctx.clk.now_ns() - began < patience) {
            e2start(ctx);
            wr_8bits(ctx, 0xA0);
            const bool acked = ack_in(ctx) == ack_result::acknowledged;
            e2stop(ctx);
            if (acked) break;
        }
    }
}

TEST(fast_bus, too_early_or_too_fast_masters_fail_and_the_margins_hold) {
    struct c {
        const char* name;
        std::uint64_t edge_ns;
        std::function<void(bench&, const image&)> write;
        bool verifies;
        const char* violation;  // the start of the first one, if any
    };
    auto design_with = [](std::uint16_t settle, std::uint16_t cycle) {
        return [settle, cycle](bench& b, const image& out) {
            b.timing.line_settle = settle;
            b.timing.write_cycle = cycle;
            wr_page(b.ctx, 0, out);
        };
    };
    auto fast = [](bench& b, const image& out) {
        b.ctx.speed = bus_speed::fast;
        wr_page(b.ctx, 0, out);
    };
    const c cases[] = {
        {"fixed wait 4 ms on a 5 ms part", 0, design_with(49, 4773), false, "write during write cycle"},
        {"polls that give up after 2 ms", 0,
         [](bench& b, const image& out) { impatient_wr_page(b.ctx, out, 2 * ms); }, false, "write during write cycle"},
        {"half-bit of 5 counts (4.19 us)", 0, design_with(5, 20123), false, "scl low"},
        {"fast bus over edges of 3 us", 3000, fast, false, "start hold"},
        {"half-bit of 6 counts (5.03 us)", 0, design_with(6, 20123), true, nullptr},
        {"fast bus over the slowest standard edges (1.3 us)", 1300, fast, true, nullptr},
    };
    for (const c& k : cases) {
        SCOPED_TRACE(k.name);
        bench b(kaprog01_timing, 256, part(5 * ms, k.edge_ns));
        const image out = pattern_image(11);
        image in{};
        {
            const bus_bracket held(b.ctx);
            k.write(b, out);
            b.ctx.speed = bus_speed::design;
            b.timing = kaprog01_timing;  // read back at a timing the part surely takes
            rd_page(b.ctx, 0, in);
        }
        EXPECT_EQ(b.pager.eeprom == out, k.verifies);
        EXPECT_EQ(in == out, k.verifies);
        if (k.violation) {
            ASSERT_FALSE(b.pager.violations.empty());
            EXPECT_EQ(b.pager.violations.front().rfind(k.violation, 0), 0u) << joined(b.pager.violations);
        } else {
            EXPECT_TRUE(b.pager.violations.empty()) << joined(b.pager.violations);
        }
    }
}

// An observer that fails inside an acknowledge poll and stays failed: on the way out the poll adds
// no more progress and the bracket releases the lines without asking the observer, so the
// exception reaches the caller instead of ending the program.
TEST(fast_bus, an_observer_throwing_inside_a_poll_leaves_the_two_wire_lines_released) {
    struct throwing_observer final : wait_observer {
        explicit throwing_observer(iface_ctx& c) : ctx(c) {}
        // Fails first inside a poll (its wrapper is then the bus's observer), and from then on.
        void waited(std::uint16_t) override {
            if (ctx.observer != this) broken = true;
            if (broken) throw std::runtime_error("progress failed");
        }
        iface_ctx& ctx;
        bool broken = false;
    };
    bench b(variants[1]);
    b.ctx.speed = bus_speed::fast;
    throwing_observer obs(b.ctx);
    b.ctx.observer = &obs;
    EXPECT_THROW(
        {
            const bus_bracket held(b.ctx);
            wr_page(b.ctx, 0, pattern_image(4));
        },
        std::runtime_error);
    EXPECT_EQ(b.pager.read_data() & 0x07, 0x07) << "reset, scl and sda high";
    EXPECT_EQ(b.ctx.observer, &obs) << "the poll's wrapper is gone";
}

TEST(fast_bus, a_read_at_a_too_fast_timing_takes_wrong_bits) {
    bench b(variants[1], part(5 * ms, 3000));
    const image out = pattern_image(5);
    b.pager.eeprom = out;
    image in{};
    {
        const bus_bracket held(b.ctx);
        b.ctx.speed = bus_speed::fast;
        rd_page(b.ctx, 0, in);
    }
    EXPECT_NE(in, out);
    EXPECT_FALSE(b.pager.violations.empty());
    EXPECT_EQ(b.pager.eeprom, out) << "a read changes nothing";
}

// ---- the write command: the repeat and what the screen shows -----------------------------------

// A console that keeps the message line each time the program shows progress.
class recording_console final : public console {
public:
    std::uint16_t wait_key() override { return key::esc; }
    bool key_waiting() override { return false; }
    void beep() override {}
    void present() override { lines.push_back(screen().text(24, 2, 40)); }
    std::vector<std::string> lines;
};

bool any_contains(const std::vector<std::string>& lines, const std::string& what) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

struct command_case {
    const char* name;
    bus_speed speed;
    sim_faults faults;
    bool verified, repeated;
    bus_speed timing;
    bool shows_fast, shows_normal;
};

TEST(fast_write, the_command_repeats_a_failed_fast_write_once_and_names_only_the_speed) {
    sim_faults wp;
    wp.eeprom_write_protect = true;
    const command_case cases[] = {
        {"design timing", bus_speed::design, {}, true, false, bus_speed::design, false, false},
        {"fast, healthy", bus_speed::fast, {}, true, false, bus_speed::fast, true, false},
        {"fast over a long cable", bus_speed::fast, part(5 * ms, 3000), true, true, bus_speed::design, true, true},
        {"fast on a 30 ms part", bus_speed::fast, part(30 * ms), false, true, bus_speed::design, true, true},
        {"fast, write-protected", bus_speed::fast, wp, false, true, bus_speed::design, true, true},
    };
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile})
        for (const command_case& k : cases) {
            SCOPED_TRACE(std::string(prof->program) + ", " + k.name);
            virtual_clock clk;
            sim_pager pager(clk, k.faults);
            recording_console con;
            programmer p(*prof, con, pager, clk);
            initram(p);
            p.bus.speed = k.speed;
            const write_result r = write_to_pager(p);
            EXPECT_EQ(r.verified, k.verified);
            EXPECT_EQ(r.repeated, k.repeated);
            EXPECT_EQ(r.timing, k.timing);
            EXPECT_EQ(con.screen().text(24, 2, 18), k.verified ? " Verifying...ok!  " : " Verifying...fail!");
            EXPECT_EQ(pager.eeprom == p.databufout, k.verified);
            EXPECT_EQ(any_contains(con.lines, "% fast"), k.shows_fast);
            EXPECT_EQ(any_contains(con.lines, "% normal"), k.shows_normal) << joined(con.lines);
            if (k.repeated) {
                // The repeat starts over with the writing message, its progress from the start.
                auto normal = std::find_if(con.lines.begin(), con.lines.end(),
                                           [](const std::string& l) { return l.find("% normal") != std::string::npos; });
                ASSERT_NE(normal, con.lines.end());
                EXPECT_EQ(normal->rfind(std::string(prof->messages[4]), 0), 0u) << *normal;
                EXPECT_FALSE(std::any_of(normal, con.lines.end(),
                                         [](const std::string& l) { return l.find("% fast") != std::string::npos; }));
            }
            EXPECT_EQ(pager.read_data(), 0xB7) << "idle after the bracket";
        }
}

// Says yes once `when` does.
class stop_when final : public stop_query {
public:
    explicit stop_when(std::function<bool()> when) : when_(std::move(when)) {}
    bool stop_requested() override { return when_(); }

private:
    std::function<bool()> when_;
};

TEST(fast_write, a_stop_during_the_fast_attempt_ends_the_write_without_the_repeat) {
    virtual_clock clk;
    sim_faults wp;
    wp.eeprom_write_protect = true;  // the fast attempt cannot verify
    sim_pager pager(clk, wp);
    recording_console con;
    programmer p(kaprog01_profile, con, pager, clk);
    initram(p);
    p.bus.speed = bus_speed::fast;
    stop_when stop([&con] { return any_contains(con.lines, " Verifying..."); });
    p.bus.stop = &stop;
    const write_result r = write_to_pager(p);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.verified);
    EXPECT_FALSE(r.repeated);
    EXPECT_EQ(r.timing, bus_speed::fast);
    EXPECT_FALSE(any_contains(con.lines, "% normal"));
    EXPECT_NE(con.screen().text(24, 2, 40).find("fail!"), std::string::npos) << con.screen().text(24, 2, 40);
    EXPECT_EQ(pager.read_data(), 0xB7) << "idle after the stop";
}

TEST(fast_write, a_read_keeps_the_normal_timing) {
    virtual_clock clk;
    sim_pager pager(clk, part(5 * ms, 3000));  // where the fast bus would misread
    pager.eeprom = pattern_image(9);
    recording_console con;
    programmer p(kaprog_profile, con, pager, clk);
    p.bus.speed = bus_speed::fast;
    read_pager(p, p.bus);  // the pieces at the speed asked for: wrong bits
    EXPECT_NE(p.databufin, pager.eeprom);
    pager.violations.clear();
    read_from_pager(p);
    EXPECT_EQ(p.databufin, pager.eeprom);
    EXPECT_TRUE(pager.violations.empty()) << joined(pager.violations);
    EXPECT_FALSE(any_contains(con.lines, "fast"));
}

// ---- the trace as sigrok's decoders see it ----------------------------------------------------

// The 24xx decoder's operations and data, in order, from a VCD trace.
std::vector<std::string> eeprom_operations(const std::string& vcd) {
    // Idle stretches (write cycles, decoder frames) are compressed: they carry no bus edges.
    const std::string out = run("sigrok-cli -I vcd:compress=20000 -i '" + vcd +
                                "' -P i2c:scl=scl:sda=sda_in,eeprom24xx -A eeprom24xx=ops")
                                .out;
    std::vector<std::string> ops;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.rfind("eeprom24xx-1: ", 0) == 0) ops.push_back(line.substr(14));
    }
    return ops;
}

std::vector<std::string> traced_write(const VariantProfile& prof, bus_speed speed, const std::string& path) {
    virtual_clock clk;
    sim_pager pager(clk);
    std::vector<std::string> ops;
    {
        vcd_trace trace(path, pager, clk, &pager);
        recording_console con;
        programmer p(prof, con, trace, clk);
        initram(p);
        p.bus.speed = speed;
        const write_result r = write_to_pager(p);
        EXPECT_TRUE(r.verified && !r.repeated);
        EXPECT_TRUE(trace.ok());
    }
    return eeprom_operations(path);
}

TEST(fast_write, the_trace_decodes_to_the_same_page_writes_and_read_as_the_normal_one) {
    if (run("command -v sigrok-cli").out.empty())
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps installs it)";
    const std::string dir = testing::TempDir();
    for (const VariantProfile* prof : {&kaprog_profile, &kaprog01_profile}) {
        SCOPED_TRACE(prof->program);
        const std::string base = dir + "fast_write_" + std::to_string(::getpid());
        const std::vector<std::string> normal = traced_write(*prof, bus_speed::design, base + "_design.vcd");
        const std::vector<std::string> fast = traced_write(*prof, bus_speed::fast, base + "_fast.vcd");
        std::filesystem::remove(base + "_design.vcd");
        std::filesystem::remove(base + "_fast.vcd");
        auto count = [&fast](const std::string& what) {
            return std::count_if(fast.begin(), fast.end(), [&](const std::string& op) { return op.rfind(what, 0) == 0; });
        };
        EXPECT_EQ(count("Page write (addr="), 32);
        EXPECT_EQ(count("Sequential random read"), 1);
        EXPECT_EQ(fast.size(), 33u);
        EXPECT_EQ(fast, normal);
        ASSERT_FALSE(fast.empty());
    }
}

}  // namespace
}  // namespace pgm::test
