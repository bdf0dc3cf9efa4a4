// SIGINT, SIGTERM, SIGHUP (SIGQUIT and SIGPIPE too) sent to the real kaprog01 at each phase of a write, on the command
// line and in the full screen on a pseudo-terminal, and the terminal taken away without a hang-up
// signal. The signal is sent when the trace shows the phase begun (the writes are slowed to make
// each phase long); afterwards the trace must be a whole VCD file that got as far as that phase,
// with whole programming pulses, ending in the idle pattern; the simulated pager's store must
// hold the image from before or after the write, never a mix; and nothing may say "ok".
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "os/clock.h"
#include "profiles/kaprog01.h"
#include "tests/expected_images.h"
#include "tests/program_run.h"
#include "tests/test_files.h"
#include "tests/vcd_check.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;

// Every wait this many times longer: the shortest phase (the array writes) then lasts about
// 0.3 s, time enough to see it begin in the trace and signal.
constexpr int slow = 4;

std::string text_of(const fs::path& p) {
    const auto bytes = read_all(p);
    return std::string(bytes.begin(), bytes.end());
}

// A scratch folder with the files of one run: a configuration, the simulated pager's store as
// it was before (a blank pager), and what the store is after the same write left whole.
class run_files {
public:
    run_files() {
        write_all(path("in.cfg"), kaprog01_default_file());
        std::vector<std::uint8_t> blank(370, 0);
        std::fill(blank.begin(), blank.begin() + 256, 0xFF);
        old_store_ = blank;
        write_all(path("store"), blank);
        write_all(path("whole"), blank);
        const pid_t pid = spawn({KAPROG01_PATH, "--virtual-time", "--port", "sim:" + path("whole"), "--write-file",
                                 path("in.cfg")},
                                path("whole.out"), path("whole.err"));
        whole_ok_ = wait_for_exit(pid) == 0;
        new_store_ = read_all(path("whole"));
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    bool store_old_or_new() const {
        const auto now = read_all(path("store"));
        return now == old_store_ || now == new_store_;
    }
    bool ready() const { return whole_ok_ && new_store_.size() == 370 && new_store_ != old_store_; }

private:
    temp_folder dir_{"signal"};
    std::vector<std::uint8_t> old_store_, new_store_;
    bool whole_ok_ = false;
};

struct signal_case {
    int signo;
    write_progress::phase_t phase;
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << sigabbrev_np(c.signo) << " during " << phase_name(c.phase); }

std::string case_name(const testing::TestParamInfo<signal_case>& info) {
    std::string phase = phase_name(info.param.phase);
    for (char& c : phase)
        if (c == '-') c = '_';
    return std::string(sigabbrev_np(info.param.signo)) + "_during_" + phase;
}

std::vector<signal_case> all_cases() {
    std::vector<signal_case> v;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        for (auto p : {write_progress::reset, write_progress::pages, write_progress::arrays, write_progress::read_back})
            v.push_back({s, p});
    // Ctrl-\, and a closed pipe on stderr (2>&1 | head): the same stop, in the two longest phases.
    for (int s : {SIGQUIT, SIGPIPE})
        for (auto p : {write_progress::pages, write_progress::read_back}) v.push_back({s, p});
    return v;
}

// Follows a trace as the program writes it: each look reads only what was added since the last,
// so a poll stays quick however long the file grows (the program writes whole records only).
class trace_follower {
public:
    explicit trace_follower(std::string path) : path_(std::move(path)) {}

    write_progress progress() {
        std::ifstream in(path_, std::ios::binary);
        if (in) {
            in.seekg(static_cast<std::streamoff>(read_));
            const std::string more{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            read_ += more.size();
            pending_ += more;
        }
        std::size_t from = 0;
        for (std::size_t nl; (nl = pending_.find('\n', from)) != std::string::npos; from = nl + 1)
            line(pending_.substr(from, nl - from));
        pending_.erase(0, from);
        progress_tracker now = tracker_;
        if (have_time_) now.add(time_, levels_);
        return now.result();
    }

private:
    void line(const std::string& l) {
        if (l.starts_with("$var ")) {
            std::istringstream words(l.substr(5));
            std::string type, width, id, name;
            words >> type >> width >> id >> name;
            names_[id] = name;
            levels_[name] = -1;
        } else if (l.starts_with("#")) {
            if (have_time_) tracker_.add(time_, levels_);
            time_ = std::stoull(l.substr(1));
            have_time_ = true;
        } else if (l.size() >= 2 && (l[0] == '0' || l[0] == '1') && names_.contains(l.substr(1))) {
            levels_[names_[l.substr(1)]] = l[0] - '0';
        }
    }

    std::string path_;
    std::size_t read_ = 0;
    std::string pending_;  // a line not yet whole
    std::map<std::string, std::string> names_;
    std::map<std::string, int> levels_;
    bool have_time_ = false;
    std::uint64_t time_ = 0;
    progress_tracker tracker_;
};

// True once the trace shows the phase under way. `resets_before` are the decoder resets the
// program makes before the write (the full screen makes one at start).
bool phase_begun(trace_follower& trace, write_progress::phase_t phase, int resets_before) {
    const write_progress w = trace.progress();
    switch (phase) {
    case write_progress::reset: return w.resets > resets_before;
    case write_progress::pages: return w.pages_started >= 2;
    case write_progress::arrays: return w.pulses >= 1;
    case write_progress::read_back: return w.phase == write_progress::read_back;
    default: return false;
    }
}

// What every stopped write must leave behind in its trace.
void expect_stopped_trace(const std::string& trace, write_progress::phase_t phase) {
    const vcd_read r = read_vcd_strict(trace);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_TRUE(r.ends_with_timestamp);
    const write_progress w = progress_of(r);
    EXPECT_TRUE(w.idle_at_end) << "data 0xB7, p16 low";
    EXPECT_EQ(phase_name(w.phase), std::string(phase_name(phase)));
    EXPECT_FALSE(w.complete());
    EXPECT_EQ(w.pulses % 2, 0) << "an array write is never cut between its pulses";
    // A stop never shortens a pulse (the trace moves a change sharing an instant on by 1 ns).
    for (std::uint64_t ns : w.pulse_ns) EXPECT_GE(ns + 2, slow * counts_to_ns(kaprog01_profile.timing.prog_pulse));
}

class command_line_signal : public testing::TestWithParam<signal_case> {};

TEST_P(command_line_signal, ends_the_write_at_a_safe_point_and_says_interrupted) {
    const signal_case c = GetParam();
    run_files f;
    ASSERT_TRUE(f.ready());
    const pid_t pid = spawn({KAPROG01_PATH, "--slow", std::to_string(slow), "--port", "sim:" + f.path("store"),
                             "--trace", f.path("t.vcd"), "--log", f.path("log.sqlite"), "--write-file",
                             f.path("in.cfg")},
                            f.path("out"), f.path("err"));
    trace_follower trace(f.path("t.vcd"));
    ASSERT_TRUE(eventually([&] { return phase_begun(trace, c.phase, 0); }))
        << text_of(f.path("err"));
    ASSERT_EQ(::kill(pid, c.signo), 0);
    EXPECT_EQ(wait_for_exit(pid), 128 + c.signo);
    EXPECT_EQ(text_of(f.path("out")), "interrupted\n");
    EXPECT_EQ(text_of(f.path("err")).find("ok"), std::string::npos);
    expect_stopped_trace(text_of(f.path("t.vcd")), c.phase);
    EXPECT_TRUE(f.store_old_or_new());
    // The record holds the write, settled as interrupted.
    const run_result record = run(std::string(KAPROG01_PATH) + " --log " + f.path("log.sqlite") + " --log-export csv");
    EXPECT_EQ(record.code, 0);
    EXPECT_NE(record.out.find(",write-file,"), std::string::npos) << record.out;
    EXPECT_NE(record.out.find(",interrupted,"), std::string::npos) << record.out;
}

INSTANTIATE_TEST_SUITE_P(each_signal_and_phase, command_line_signal, testing::ValuesIn(all_cases()), case_name);

class full_screen_signal : public testing::TestWithParam<signal_case> {};

TEST_P(full_screen_signal, ends_f1_at_a_safe_point_with_fail_and_gives_the_terminal_back) {
    const signal_case c = GetParam();
    run_files f;
    ASSERT_TRUE(f.ready());
    pty_program prog({KAPROG01_PATH, "--slow", std::to_string(slow), "--port", "sim:" + f.path("store"), "--trace",
                      f.path("t.vcd")});
    ASSERT_TRUE(eventually([&] { return prog.shows("SELECT"); })) << prog.output();
    const std::size_t before_f1 = prog.output().size();
    prog.type("\033OP");  // F1
    trace_follower trace(f.path("t.vcd"));
    ASSERT_TRUE(eventually([&] { return phase_begun(trace, c.phase, 1); })) << prog.output();
    ASSERT_EQ(::kill(prog.pid(), c.signo), 0);
    EXPECT_EQ(prog.wait_exit(), 128 + c.signo);
    ASSERT_TRUE(eventually([&] { return prog.shows("interrupted by"); })) << prog.output();
    const std::string after = prog.output().substr(before_f1);
    EXPECT_NE(after.find("fail!"), std::string::npos);
    EXPECT_EQ(after.find("ok!"), std::string::npos);
    EXPECT_NE(after.find(std::string("interrupted by SIG") + sigabbrev_np(c.signo) + " during a transfer"),
              std::string::npos)
        << after;
    const termios t = prog.settings();
    EXPECT_TRUE((t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0) << "the terminal is the shell's again";
    expect_stopped_trace(text_of(f.path("t.vcd")), c.phase);
    EXPECT_TRUE(f.store_old_or_new());
}

INSTANTIATE_TEST_SUITE_P(each_signal_and_phase, full_screen_signal, testing::ValuesIn(all_cases()), case_name);

// A terminal that goes away without a SIGHUP (it is not the program's controlling terminal) ends
// the program as a hang-up would: at once while it waits for a key, at the next safe point
// during a write.
TEST(terminal_loss, is_taken_as_a_hang_up_in_the_key_wait_and_during_a_write) {
    for (bool during_write : {false, true}) {
        SCOPED_TRACE(during_write ? "during a write" : "waiting for a key");
        run_files f;
        ASSERT_TRUE(f.ready());
        pty_program prog({KAPROG01_PATH, "--slow", std::to_string(slow), "--port", "sim:" + f.path("store"), "--trace",
                          f.path("t.vcd")},
                         pty_program::control::not_controlling);
        ASSERT_TRUE(eventually([&] { return prog.shows("SELECT"); })) << prog.output();
        if (during_write) {
            prog.type("\033OP");
            trace_follower trace(f.path("t.vcd"));
            ASSERT_TRUE(eventually([&] { return phase_begun(trace, write_progress::pages, 1); }));
        }
        prog.close_terminal();
        EXPECT_EQ(prog.wait_exit(10s), 128 + SIGHUP);
        const vcd_read r = read_vcd_strict(text_of(f.path("t.vcd")));
        EXPECT_TRUE(r.errors.empty()) << r.errors.front();
        const write_progress w = progress_of(r);
        EXPECT_TRUE(w.idle_at_end);
        if (during_write) {
            EXPECT_EQ(phase_name(w.phase), std::string("pages"));
            EXPECT_TRUE(f.store_old_or_new());
        }
    }
}

// The line test holds one output changed at a time for a second; a signal puts it back at once.
TEST(port_test_signal, leaves_the_idle_pattern) {
    run_files f;
    const pid_t pid = spawn({KAPROG01_PATH, "--port-test", "--trace", f.path("t.vcd")}, f.path("out"), f.path("err"));
    // The first line changed is reset, pulled low.
    ASSERT_TRUE(eventually([&] { return read_vcd_strict(text_of(f.path("t.vcd"))).final_level("reset") == 0; }));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_for_exit(pid, 5s), 128 + SIGTERM);
    EXPECT_EQ(text_of(f.path("err")), "interrupted\n");
    const vcd_read r = read_vcd_strict(text_of(f.path("t.vcd")));
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_TRUE(r.ends_with_timestamp);
    EXPECT_TRUE(progress_of(r).idle_at_end);
}

}  // namespace
}  // namespace pgm::test
