// The progress of a write or a read on the message line: every percentage drawn reaches the
// terminal, in order, and it is put there inside a wait of the bus, never between two of its
// phases; and the listeners a clock tells of its waits, the slowed clock's included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/pager_io.h"
#include "editor/initram.h"
#include "os/clock.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "shell/port_setup.h"
#include "sim/sim_pager.h"
#include "term/console.h"
#include "term/keys.h"

namespace pgm::test {
namespace {

// Virtual time that knows whether it is inside a wait, and shows the message line to a recorder
// at the start of each wait, before anyone else is told.
class marking_clock final : public clock {
public:
    void wait_counts(std::uint16_t counts) override {
        inside = true;
        current = counts;
        if (at_wait_start) at_wait_start();
        tell_listeners(counts);
        inside = false;
        ++index;
        now_ += counts_to_ns(counts);
    }
    std::uint64_t now_ns() override { return now_; }
    bool inside = false;
    std::uint16_t current = 0;  // the counts of the wait under way
    std::size_t index = 0;      // of the wait under way, from 0
    std::function<void()> at_wait_start;

private:
    std::uint64_t now_ = 0;
};

bool has_percent(const std::string& line) { return line.find('%') != std::string::npos; }

int percent_of(const std::string& line) {
    const std::size_t at = line.find('%');
    return std::stoi(line.substr(at - 3, 3));
}

// What the terminal would be shown: the message line at each present, and whether a wait of
// the bus was running then.
class recording_console final : public console {
public:
    explicit recording_console(const marking_clock& clk) : clk_(clk) {}
    std::uint16_t wait_key() override { return key::esc; }
    bool key_waiting() override { return false; }
    void beep() override {}
    void present() override {
        presented.push_back(line());
        outside_waits += clk_.inside ? 0 : 1;
        // 100% has no next percentage to wait for.
        if (clk_.inside && clk_.current < long_wait_counts && has_percent(line()) && percent_of(line()) != 100)
            in_short_waits.push_back(clk_.index);
    }
    std::string line() const { return screen().text(24, 2, 30); }

    std::vector<std::string> presented;
    int outside_waits = 0;
    std::vector<std::size_t> in_short_waits;  // the waits shorter than 1 ms a present came in

private:
    const marking_clock& clk_;
};

struct progress_case {
    const char* name;
    bool read;  // F2; otherwise F1
    bus_speed speed;
    bool write_protected;  // a fast write then fails and is repeated at the design timing
    int attempts;
    // Shown between waits at most: the percentage left when the message changes (the read-back
    // begins, the transfer ends), and on the fast bus one after each page's poll, which counts
    // its nominal length at its end with no wait to show it in.
    int between_waits;
};

TEST(progress_display, every_percentage_drawn_is_shown_in_order_inside_a_wait) {
    const progress_case cases[] = {
        {"write", false, bus_speed::design, false, 1, 2},
        {"fast write repeated", false, bus_speed::fast, true, 2, 2 * 2 + 32},
        {"read", true, bus_speed::design, false, 1, 2},
    };
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile})
        for (const progress_case& k : cases) {
            SCOPED_TRACE(std::string(prof->program) + ", " + k.name);
            marking_clock clk;
            sim_faults faults;
            faults.eeprom_write_protect = k.write_protected;
            sim_pager pager(clk, faults);
            recording_console con(clk);
            programmer p(*prof, con, pager, clk);
            initram(p);
            p.bus.speed = k.speed;
            // The message line as each wait starts: what was drawn since the last wait.
            std::vector<std::string> drawn, at_start;
            clk.at_wait_start = [&] {
                const std::string l = con.line();
                at_start.push_back(l);
                if (has_percent(l) && (drawn.empty() || drawn.back() != l)) drawn.push_back(l);
            };
            if (k.read)
                read_from_pager(p);
            else
                (void)write_to_pager(p);

            ASSERT_FALSE(drawn.empty());
            // Each drawing reaches the terminal, in the order drawn; none is skipped.
            std::size_t next = 0;
            for (const std::string& l : con.presented)
                if (next < drawn.size() && l == drawn[next]) ++next;
            EXPECT_EQ(next, drawn.size()) << "first drawn and never shown: " << drawn[std::min(next, drawn.size() - 1)];
            EXPECT_LE(con.outside_waits, k.between_waits);
            // A wait shorter than 1 ms has little room: one is taken only when the next
            // percentage is drawn as it ends.
            for (const std::size_t i : con.in_short_waits) {
                if (i + 1 < at_start.size()) {
                    EXPECT_NE(at_start[i + 1], at_start[i]) << "shown early, in wait " << i << " of " << at_start.size();
                }
            }
            // Each message's percentages rise to 100 and each is shown once.
            int last = -1, hundreds = 0;
            for (const std::string& l : con.presented) {
                ASSERT_TRUE(has_percent(l)) << l;
                const int pc = percent_of(l);
                if (pc < last) last = -1;  // the read-back or the repeat counts on
                EXPECT_GT(pc, last) << l;
                last = pc;
                hundreds += pc == 100;
            }
            EXPECT_EQ(hundreds, k.attempts);
        }
}

// Counts the waits it is told of, and their ticks.
class counting_listener final : public wait_listener {
public:
    void waiting(std::uint16_t counts) override {
        ++waits;
        ticks += counts;
    }
    int waits = 0;
    std::uint64_t ticks = 0;
};

TEST(progress_display, a_clock_tells_each_listener_of_each_wait_and_the_slowed_clock_passes_them_on) {
    virtual_clock base;
    counting_listener trace_like, screen_like;
    ASSERT_TRUE(base.add_wait_listener(trace_like));
    {
        slow_clock slowed(base, 3);
        ASSERT_TRUE(slowed.add_wait_listener(screen_like));
        ASSERT_TRUE(slowed.add_wait_listener(screen_like)) << "added twice, told once";
        slowed.wait_counts(100);
        // Three waits of the base clock, each of them one of the slowed clock too.
        EXPECT_EQ(trace_like.waits, 3);
        EXPECT_EQ(screen_like.waits, 3);
        EXPECT_EQ(screen_like.ticks, 300u);
        slowed.remove_wait_listener(screen_like);
        slowed.wait_counts(10);
        EXPECT_EQ(screen_like.waits, 3);
        EXPECT_EQ(trace_like.waits, 6);
    }
    // The slowed clock gone, the base clock tells only its own listener.
    base.wait_counts(10);
    EXPECT_EQ(trace_like.waits, 7);
    EXPECT_EQ(base.now_ns(), counts_to_ns(100) * 3 + counts_to_ns(10) * 3 + counts_to_ns(10));
    // Room for a few, and then a refusal rather than a listener silently dropped.
    counting_listener more[4];
    int added = 0;
    for (counting_listener& l : more) added += base.add_wait_listener(l) ? 1 : 0;
    EXPECT_EQ(added, 3);
}

}  // namespace
}  // namespace pgm::test
