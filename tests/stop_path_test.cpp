// A stop asked for in the middle of a transfer, on the virtual clock: it is taken at the next
// safe point of each phase, the lines end in the idle pattern, the chips saw nothing they would
// refuse, and no command says "ok!" for a transfer it did not finish. An exception out of the view
// leaves the lines released as well.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "commands/progress.h"
#include "editor/initram.h"
#include "jobs/job_support.h"
#include "port/interface_lines.h"
#include "port/vcd_trace.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "jobs/pager_jobs.h"
#include "tests/expected_images.h"
#include "tests/harness.h"
#include "tests/test_files.h"
#include "tests/vcd_check.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;
// Says yes once `when` does; counts how often it was asked.
class stop_when final : public stop_query {
public:
    explicit stop_when(std::function<bool()> when) : when_(std::move(when)) {}
    bool stop_requested() override {
        ++asked;
        return when_();
    }
    int asked = 0;

private:
    std::function<bool()> when_;
};

std::string read_text(const std::string& path) {
    const auto bytes = read_all(path);
    return std::string(bytes.begin(), bytes.end());
}

bool lines_idle(sim_pager& pager) {
    return pager.read_data() == 0xB7 && (pager.read_control() & mask_of(line_id::p16)) == 0;
}

// The moments a write is stopped at, told by what the simulated chips have programmed so far:
// 32 pages, then arrays 1..3, then the read-back.
struct stop_moment {
    const char* phase;
    write_progress::phase_t reached;
    std::function<bool(sim_pager&, int& count)> when;
    std::uint32_t changes;  // pages and arrays programmed when the write stopped
};
const stop_moment write_moments[] = {
    {"reset", write_progress::reset, [](sim_pager&, int&) { return true; }, 0},
    {"page writes", write_progress::pages, [](sim_pager& s, int&) { return s.changes >= 3; }, 3},
    {"array writes", write_progress::arrays, [](sim_pager& s, int&) { return s.changes >= 33; }, 33},
    {"read-back", write_progress::read_back, [](sim_pager& s, int& n) { return s.changes == 35 && ++n > 40; }, 35},
};

TEST(stop_path, f1_stopped_in_each_phase_ends_idle_with_fail_and_never_half_a_page) {
    for (const auto& m : write_moments) {
        SCOPED_TRACE(m.phase);
        running_program prog(kaprog_profile);
        const auto before = prog.pager().eeprom;
        int count = 0;
        stop_when stop([&] { return m.when(prog.pager(), count); });
        prog.prog().bus.stop = &stop;
        prog.type({key::f1});
        EXPECT_TRUE(prog.prog().bus.stopped);
        EXPECT_TRUE(lines_idle(prog.pager()));
        EXPECT_TRUE(prog.pager().violations.empty()) << prog.pager().violations.front();
        EXPECT_EQ(prog.pager().changes, m.changes);
        // The read-back, once begun, is reported as failed, never skipped without a word.
        const std::string shown = m.reached == write_progress::read_back ? " Verifying...fail!" : " Write to pager...fail!";
        EXPECT_EQ(message(prog).substr(0, shown.size()), shown) << message(prog);
        EXPECT_EQ(message(prog).find("ok!"), std::string::npos);
        // Every page is either as it was or whole from the image: a stop never cuts one.
        const auto& wrote = prog.prog().databufout;
        for (std::size_t page = 0; page < 32; ++page) {
            bool old = true, new_ = true;
            for (std::size_t i = page * 8; i < page * 8 + 8; ++i) {
                old = old && prog.pager().eeprom[i] == before[i];
                new_ = new_ && prog.pager().eeprom[i] == wrote[i];
            }
            EXPECT_TRUE(old || new_) << "page " << page;
        }
        // The command ends as a finished write does: the next key brings the command bar back.
        prog.type({key::space});
        EXPECT_EQ(message(prog).substr(0, 12), " [SP] SELECT");
    }
}

TEST(stop_path, f2_stopped_during_the_read_leaves_the_pages_as_they_were) {
    running_program prog(kaprog_profile);
    prog.pager().eeprom.fill(0x00);  // a pager that would decode into something else
    const auto before = prog.text(5);
    int bytes = 0;
    stop_when stop([&] { return ++bytes > 100; });
    prog.prog().bus.stop = &stop;
    prog.type({key::f2});
    EXPECT_TRUE(prog.prog().bus.stopped);
    EXPECT_TRUE(lines_idle(prog.pager()));
    EXPECT_EQ(message(prog).substr(0, 24), " Read from pager...fail!");
    EXPECT_EQ(prog.text(5), before);
}

TEST(stop_path, the_decoder_bit_editor_stops_between_frames) {
    struct c {
        const char* name;
        std::uint16_t key;
        std::function<bool(sim_pager&)> when;
        std::uint32_t changes;
    };
    const c cases[] = {
        {"write, after array 1", key::f1, [](sim_pager& s) { return s.changes >= 1; }, 1},
        {"read, at once", key::f2, [](sim_pager&) { return true; }, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        running_program prog(kaprog01_profile, {}, running_program::entry::decoder_bit_editor);
        stop_when stop([&] { return k.when(prog.pager()); });
        prog.prog().bus.stop = &stop;
        prog.type({k.key});
        EXPECT_EQ(prog.pager().changes, k.changes);
        EXPECT_TRUE(prog.pager().violations.empty());
        EXPECT_NE(prog.text(16).find("fail!"), std::string::npos) << prog.text(16);
        EXPECT_EQ(prog.text(16).find("ok!"), std::string::npos);
        // No two-wire bracket in this mode: only the decoder's lines are its to leave idle.
        EXPECT_EQ(prog.pager().read_data() & 0xF8, 0xB0);
    }
}

// ---- an exception out of the view or the meter ---------------------------------------------------
// The progress callback can allocate and so throw. However a transfer is left, the two-wire lines
// are given back and the bus context is as it was before the transfer.

struct view_fault : std::runtime_error {
    view_fault() : std::runtime_error("the view failed") {}
};

struct throw_case {
    const char* name;
    bus_speed speed;
    sim_faults faults;
    // Runs one transfer on p whose callback throws view_fault; `at_throw` is the data register then.
    std::function<void(programmer& p, sim_pager& pager, int& at_throw)> run;
};

// A write whose progress throws once it reaches `percent`, in the first attempt or the repeat.
auto write_throwing_at(unsigned percent, bool in_repeat) {
    return [percent, in_repeat](programmer& p, sim_pager& pager, int& at_throw) {
        bool repeating = false;
        write_view view;
        view.sending = [&](bus_speed, const write_result* failed) { repeating = failed != nullptr; };
        view.progress = [&](unsigned pc) {
            if (pc < percent || repeating != in_repeat) return;
            at_throw = pager.read_data();
            throw view_fault();
        };
        (void)send_and_verify(p, view);
    };
}

const throw_case throw_cases[] = {
    {"write, progress during the page writes", bus_speed::design, {}, write_throwing_at(30, false)},
    // After array 1 (32 pages and one array programmed) the write is inside a decoder frame.
    {"write, progress during the decoder arrays", bus_speed::design, {},
     [](programmer& p, sim_pager& pager, int& at_throw) {
         write_view view;
         view.progress = [&](unsigned) {
             if (pager.changes < 33 || (pager.read_data() & (mask_of(line_id::clock) | mask_of(line_id::data_enable))) ==
                                           mask_of(line_id::data_enable))
                 return;
             at_throw = pager.read_data();
             throw view_fault();
         };
         (void)send_and_verify(p, view);
     }},
    {"write, the read-back about to begin", bus_speed::design, {},
     [](programmer& p, sim_pager& pager, int& at_throw) {
         write_view view;
         view.verifying = [&](bus_speed) {
             at_throw = pager.read_data();
             throw view_fault();
         };
         (void)send_and_verify(p, view);
     }},
    // At 55 % the fast write is in its page writes, told to the meter from inside acknowledge polls.
    {"fast write, progress during an acknowledge poll", bus_speed::fast, {}, write_throwing_at(55, false)},
    // A write-protected part fails the fast attempt; the repeat runs at the design timing.
    {"fast write, progress during the repeat", bus_speed::fast, {.eeprom_write_protect = true},
     write_throwing_at(30, true)},
    {"read, the meter during the image", bus_speed::design, {},
     [](programmer& p, sim_pager& pager, int& at_throw) {
         auto read = [&p](iface_ctx& bus) { read_pager(p, bus); };
         progress_meter meter(ideal_counts(p.prof, read), [&](unsigned pc) {
             if (pc < 60) return;
             at_throw = pager.read_data();
             throw view_fault();
         });
         with_meter(p.bus, meter, read);
     }},
};

TEST(transfer_exit, an_exception_from_the_view_leaves_the_lines_released_and_the_bus_as_it_was) {
    for (const throw_case& c : throw_cases) {
        SCOPED_TRACE(c.name);
        virtual_clock clk;
        sim_pager pager(clk, c.faults);
        headless_console con;
        programmer p(kaprog_profile, con, pager, clk);
        initram(p);
        ASSERT_EQ(encode_for_pager(p), encode_result::done);
        p.bus.speed = c.speed;
        int at_throw = -1;
        EXPECT_THROW(c.run(p, pager, at_throw), view_fault);
        ASSERT_NE(at_throw, -1) << "the callback never threw";
        EXPECT_EQ(at_throw & mask_of(line_id::reset), 0) << "thrown inside the bracket";
        EXPECT_TRUE(lines_idle(pager)) << std::hex << int{pager.read_data()};
        EXPECT_EQ(p.bus.observer, nullptr);
        EXPECT_EQ(p.bus.speed, c.speed);
        // The next write starts from released lines and runs whole.
        if (!c.faults.eeprom_write_protect) {
            EXPECT_TRUE(send_and_verify(p, {}).verified);
        }
    }
}

class stop_files : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.file(name); }
    temp_folder dir_{"stop"};
};

// The command-line write through the trace: the file is whole, ends in the idle pattern and a
// closing timestamp, and shows the write got as far as the phase it was stopped in and no further.
TEST_F(stop_files, write_file_stopped_in_each_phase_leaves_a_whole_trace_ending_idle) {
    write_all(path("in.cfg"), kaprog01_default_file());
    for (const auto& m : write_moments) {
        SCOPED_TRACE(m.phase);
        virtual_clock clk;
        sim_pager pager(clk);
        int count = 0;
        stop_when stop([&] { return m.when(pager, count); });
        bool finished_whole = true;
        int finished = 0;
        int rc = 0;
        {
            vcd_trace trace(path("t.vcd"), pager, clk, &pager);
            cli_target t{kaprog01_profile, trace, clk, &stop, [&](bool whole) {
                             ++finished;
                             finished_whole = whole;
                             return trace.finish();
                         }};
            rc = write_file_mode(t, path("in.cfg"), false);
        }
        EXPECT_EQ(rc, stopped_code);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(finished_whole);
        EXPECT_TRUE(pager.violations.empty());
        const vcd_read r = read_vcd_strict(read_text(path("t.vcd")));
        EXPECT_TRUE(r.errors.empty()) << r.errors.front();
        EXPECT_TRUE(r.ends_with_timestamp);
        const write_progress w = progress_of(r);
        EXPECT_TRUE(w.idle_at_end);
        EXPECT_EQ(w.phase, m.reached) << phase_name(w.phase);
        EXPECT_FALSE(w.complete());
        // Whole pulses (the trace moves a change that shares an instant on by a nanosecond).
        for (std::uint64_t ns : w.pulse_ns) EXPECT_GE(ns + 2, counts_to_ns(kaprog01_profile.timing.prog_pulse));
        EXPECT_EQ(w.pulses % 2, 0) << "an array write is never cut between its two pulses";
    }
}

TEST_F(stop_files, read_file_reports_no_pager_when_no_device_acknowledges_and_saves_nothing) {
    struct c {
        const char* name;
        sim_faults faults;
        int code;
        bool saved;
    };
    const c cases[] = {
        {"blank pager: 0xFF bytes, but acknowledged", {}, 0, true},
        {"no EEPROM", {.eeprom_absent = true}, 1, false},
        {"no decoder: its bits all read one level", {.decoder_absent = true}, 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        virtual_clock clk;
        sim_pager pager(clk, k.faults);
        fs::remove(path("out.cfg"));
        EXPECT_EQ(read_file_mode({kaprog_profile, pager, clk}, path("out.cfg")), k.code);
        EXPECT_EQ(fs::exists(path("out.cfg")), k.saved);
        EXPECT_TRUE(lines_idle(pager));
    }
}

}  // namespace
}  // namespace pgm::test
