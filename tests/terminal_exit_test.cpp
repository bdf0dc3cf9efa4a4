// The real kaprog on a real terminal (a tmux pane of a private tmux server): after SIGTERM or
// SIGHUP (also during a write) the terminal is the shell's again and the exit code is
// 128 + signal; a terminal made smaller than 80 x 25 during a write leaves the write finished
// and reported, and ESC, q or Ctrl-C leave its message; Ctrl-C stops a write with "fail!" and
// the editor open, and elsewhere asks the exit question. On a pseudo-terminal: NO_COLOR and a
// locale that is not UTF-8 as the bytes sent show them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string file_text(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One pane on an 80 x 25 window of a tmux server of our own. The pane's shell runs kaprog, then
// records its exit code and the terminal's settings, and stays open for inspection. kaprog runs
// on virtual time, or on real time with the simulated pager kept in the file store().
class kaprog_pane {
public:
    enum class time { virtual_time, real_time };
    explicit kaprog_pane(time t) {
        const std::string options = (t == time::virtual_time ? "--virtual-time" : "--port sim:" + store()) +
                                    " --log " + path("log.sqlite");
        // \$ for the shell that runs tmux: $? belongs to the pane's shell.
        const std::string script = std::string(KAPROG_PATH) + " " + options + "; echo \\$? > " + path("rc") +
                                   "; stty -a > " + path("stty") + "; sleep 60";
        tmux("new-session -d -x 80 -y 25 -s t \"sh -c '" + script + "'\"");
    }
    ~kaprog_pane() {
        tmux("kill-server");
    }
    kaprog_pane(const kaprog_pane&) = delete;
    kaprog_pane& operator=(const kaprog_pane&) = delete;

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string store() const { return path("store"); }
    std::string tmux(const std::string& args) const {
        return run("tmux -S " + path("sock") + " -f /dev/null " + args).out;
    }
    std::string screen() const { return tmux("capture-pane -p -t t"); }
    std::string row(int y) const {
        std::istringstream s(screen());
        std::string line;
        for (int i = 1; i <= y && std::getline(s, line); ++i) {
        }
        return line;
    }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
    std::string pane_flag(const std::string& name) const {
        std::string v = tmux("display -p -t t '#{" + name + "}'");
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
        return v;
    }
    void keys(const std::string& names) const { tmux("send-keys -t t " + names); }

    // kaprog among the descendants of the pane's shell (a shell may or may not fork for "sh -c").
    pid_t program() const {
        std::vector<std::string> todo{pane_flag("pane_pid")};
        for (std::size_t i = 0; i < todo.size() && i < 16; ++i) {
            if (file_text("/proc/" + todo[i] + "/comm") == "kaprog\n") return std::atoi(todo[i].c_str());
            std::ifstream children("/proc/" + todo[i] + "/task/" + todo[i] + "/children");
            for (std::string child; children >> child;) todo.push_back(child);
        }
        return 0;
    }
    bool exited() const { return fs::exists(path("stty")) && !file_text(path("stty")).empty(); }
    int exit_code() const { return std::atoi(file_text(path("rc")).c_str()); }
    std::string stty() const { return std::string(" ").append(file_text(path("stty"))); }

private:
    pgm::test::temp_folder folder_{"term"};
    fs::path dir_ = folder_.path();
};

bool ready(const kaprog_pane& pane) { return pane.shows("[SP] SELECT"); }

// The page above the message line, rows 1..23 as the terminal shows them.
std::string page_rows(const kaprog_pane& pane) {
    std::string rows;
    for (int y = 1; y <= 23; ++y) rows += pane.row(y) + "\n";
    return rows;
}

// The shell's own settings are back: line editing and echo on, the cursor shown, the normal
// screen and cursor keys (not the application modes the program switched on).
void expect_terminal_restored(const kaprog_pane& pane) {
    std::set<std::string> words;
    std::istringstream s(pane.stty());
    for (std::string w; s >> w;) words.insert(w);
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost"}) {
        EXPECT_TRUE(words.contains(flag)) << flag << " in" << pane.stty();
    }
    EXPECT_EQ(pane.pane_flag("cursor_flag"), "1");
    EXPECT_EQ(pane.pane_flag("alternate_on"), "0");
    EXPECT_EQ(pane.pane_flag("keypad_cursor_flag"), "0");
    EXPECT_EQ(pane.pane_flag("keypad_flag"), "0");
}

TEST(terminal_exit, signals_give_the_terminal_back_with_128_plus_the_signal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    struct exit_case {
        const char* name;
        int signo;         // 0: ended with Esc, Y
        bool during_write;  // the signal comes while F1 writes on real time
        int code;
    };
    const exit_case cases[] = {
        {"Esc, Y", 0, false, 0},
        {"SIGTERM", SIGTERM, false, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, false, 128 + SIGHUP},
        {"SIGINT", SIGINT, false, 128 + SIGINT},
        {"SIGTERM during a write", SIGTERM, true, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kaprog_pane pane(c.during_write ? kaprog_pane::time::real_time : kaprog_pane::time::virtual_time);
        ASSERT_TRUE(eventually([&] { return ready(pane); })) << pane.screen();
        if (c.signo == 0) {
            pane.keys("Escape");
            ASSERT_TRUE(eventually([&] { return pane.shows("Exit? (Y/N)"); })) << pane.screen();
            pane.keys("Y");
        } else {
            if (c.during_write) {
                pane.keys("F1");
                ASSERT_TRUE(eventually([&] { return pane.shows("Write to pager..."); })) << pane.screen();
            }
            const pid_t pid = pane.program();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(::kill(pid, c.signo), 0);
        }
        ASSERT_TRUE(eventually([&] { return pane.exited(); })) << pane.screen();
        EXPECT_EQ(pane.exit_code(), c.code);
        expect_terminal_restored(pane);
        if (c.during_write) {
            // The write ended at its next safe point; a transfer cut short is not kept, so the
            // store is as it was before: none yet.
            EXPECT_FALSE(fs::exists(pane.store()));
        }
    }
}

TEST(terminal_exit, a_terminal_too_small_during_a_write_shows_the_write_finished_once_large_again) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    kaprog_pane pane(kaprog_pane::time::real_time);
    ASSERT_TRUE(eventually([&] { return ready(pane); })) << pane.screen();
    pane.keys("F1");
    ASSERT_TRUE(eventually([&] { return pane.shows("Write to pager..."); })) << pane.screen();
    const std::string page = page_rows(pane);
    pane.tmux("resize-window -t t -x 70 -y 20");
    // Real time: the write takes seconds, and the stores are saved after its key.
    ASSERT_TRUE(eventually([&] { return fs::exists(pane.store()); })) << pane.screen();
    EXPECT_TRUE(eventually([&] { return pane.shows("Please make the terminal at least 80 x 25 (now 70 x 20)."); }))
        << pane.screen();
    EXPECT_FALSE(pane.exited());
    pane.tmux("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(eventually([&] { return pane.row(24).find("Verifying...ok!") != std::string::npos; })) << pane.screen();
    // Drawn whole again, not only the cells that changed while the message covered it.
    EXPECT_EQ(page_rows(pane), page);
    EXPECT_EQ(fs::file_size(pane.store()), 370U);
    pane.keys("Space");
    EXPECT_TRUE(eventually([&] { return pane.row(24).find("[SP] SELECT") != std::string::npos; })) << pane.screen();
    pane.keys("Escape");
    ASSERT_TRUE(eventually([&] { return pane.shows("Exit? (Y/N)"); })) << pane.screen();
    pane.keys("Y");
    ASSERT_TRUE(eventually([&] { return pane.exited(); })) << pane.screen();
    EXPECT_EQ(pane.exit_code(), 0);
    expect_terminal_restored(pane);
}

// The "make the terminal larger" message is no trap: each way out ends the program with 2, the
// terminal restored and the reason on stderr.
TEST(terminal_exit, the_terminal_size_message_is_left_with_esc_q_or_ctrl_c) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    for (const char* way_out : {"Escape", "q", "Q", "C-c"}) {
        SCOPED_TRACE(way_out);
        kaprog_pane pane(kaprog_pane::time::virtual_time);
        ASSERT_TRUE(eventually([&] { return ready(pane); })) << pane.screen();
        pane.tmux("resize-window -t t -x 80 -y 24");
        ASSERT_TRUE(eventually([&] { return pane.shows("Please make the terminal at least 80 x 25 (now 80 x 24)."); }))
            << pane.screen();
        pane.keys("x Enter");  // other keys still wait for a larger window
        pane.keys(way_out);
        ASSERT_TRUE(eventually([&] { return pane.exited(); })) << pane.screen();
        EXPECT_EQ(pane.exit_code(), 2);
        EXPECT_TRUE(pane.shows("kaprog: the terminal is 80 x 24, smaller than the 80 x 25 the program needs")) << pane.screen();
        expect_terminal_restored(pane);
    }
}

// Ctrl-C outside a transfer is ESC: the exit question, answered as ESC's is.
TEST(terminal_exit, ctrl_c_asks_the_exit_question) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    kaprog_pane pane(kaprog_pane::time::virtual_time);
    ASSERT_TRUE(eventually([&] { return ready(pane); })) << pane.screen();
    pane.keys("C-c");
    ASSERT_TRUE(eventually([&] { return pane.shows("Exit? (Y/N)"); })) << pane.screen();
    pane.keys("N");
    ASSERT_TRUE(eventually([&] { return pane.row(24).find("[SP] SELECT") != std::string::npos; })) << pane.screen();
    EXPECT_FALSE(pane.exited());
    pane.keys("C-c");
    ASSERT_TRUE(eventually([&] { return pane.shows("Exit? (Y/N)"); })) << pane.screen();
    pane.keys("Y");
    ASSERT_TRUE(eventually([&] { return pane.exited(); })) << pane.screen();
    EXPECT_EQ(pane.exit_code(), 0);
    expect_terminal_restored(pane);
}

// Ctrl-C during F1 ends the write at its next safe point with "fail!"; the program goes on with
// the values on the page, and the next F1 writes the pager whole.
TEST(terminal_exit, ctrl_c_during_a_write_shows_fail_and_keeps_the_editor) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    kaprog_pane pane(kaprog_pane::time::real_time);
    ASSERT_TRUE(eventually([&] { return ready(pane); })) << pane.screen();
    pane.keys("1");  // the first digit of address 1, an edit the stop must not lose
    ASSERT_TRUE(eventually([&] { return pane.row(5).find("PN          : 1004000") != std::string::npos; }))
        << pane.screen();
    const std::string page = pane.row(4) + pane.row(5) + pane.row(6) + pane.row(7);
    pane.keys("F1");
    ASSERT_TRUE(eventually([&] { return pane.shows("Write to pager..."); })) << pane.screen();
    pane.keys("C-c");
    ASSERT_TRUE(eventually([&] { return pane.row(24).find("fail!") != std::string::npos; })) << pane.screen();
    EXPECT_EQ(pane.row(24).find("ok!"), std::string::npos) << pane.screen();
    EXPECT_FALSE(pane.exited());
    EXPECT_FALSE(fs::exists(pane.store())) << "a write cut short is not kept";
    pane.keys("Space");
    ASSERT_TRUE(eventually([&] { return pane.row(24).find("[SP] SELECT") != std::string::npos; })) << pane.screen();
    EXPECT_EQ(pane.row(4) + pane.row(5) + pane.row(6) + pane.row(7), page);
    pane.keys("F1");
    ASSERT_TRUE(eventually([&] { return pane.row(24).find("Verifying...ok!") != std::string::npos; })) << pane.screen();
    ASSERT_TRUE(eventually([&] { return fs::exists(pane.store()); })) << pane.screen();
    EXPECT_EQ(fs::file_size(pane.store()), 370U);
    pane.keys("Space");
    ASSERT_TRUE(eventually([&] { return pane.row(24).find("[SP] SELECT") != std::string::npos; })) << pane.screen();
    pane.keys("Escape");
    ASSERT_TRUE(eventually([&] { return pane.shows("Exit? (Y/N)"); })) << pane.screen();
    pane.keys("Y");
    ASSERT_TRUE(eventually([&] { return pane.exited(); })) << pane.screen();
    EXPECT_EQ(pane.exit_code(), 0);
    expect_terminal_restored(pane);
}

// True when the bytes hold a colour set by setaf or setab: an SGR sequence (ESC [ ... m) with a
// parameter 30..37, 40..47 or the bright 90..97, 100..107.
bool sets_a_colour(const std::string& out) {
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || out[end] != 'm') continue;
        std::istringstream params(out.substr(at + 2, end - at - 2));
        for (std::string p; std::getline(params, p, ';');) {
            if (p.empty()) continue;
            const int n = std::stoi(p);
            if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107))
                return true;
        }
    }
    return false;
}

// The bytes the program sends for its first page, in each locale and with and without NO_COLOR:
// UTF-8 glyphs only where the locale is UTF-8 (else the terminal's line-drawing set, switched in
// with smacs, ESC ( 0 for xterm), and colour sequences only where NO_COLOR is unset or empty.
TEST(terminal_output, follows_the_locale_and_no_color) {
    struct output_case {
        std::vector<std::string> env;
        bool utf8, colour;
    };
    const output_case cases[] = {
        {{"LANG=C.UTF-8"}, true, true},
        {{"LANG=C.UTF-8", "NO_COLOR=1"}, true, false},
        {{"LANG=C.UTF-8", "NO_COLOR="}, true, true},
        {{"LANG=C"}, false, true},
        {{"LC_ALL=POSIX", "NO_COLOR=yes"}, false, false},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& e : c.env) name += e + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> args{"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_CTYPE"};
        args.insert(args.end(), c.env.begin(), c.env.end());
        for (const char* a : {KAPROG_PATH, "--virtual-time", "--no-log"}) args.emplace_back(a);
        pty_program prog(args);
        ASSERT_TRUE(eventually([&] { return prog.shows("EXIT"); })) << prog.output();
        ASSERT_TRUE(eventually([&] { return prog.shows("TAV21KA PROGRAMMER"); })) << prog.output();
        const std::string out = prog.output();
        const bool high_bytes = std::any_of(out.begin(), out.end(), [](char b) { return (b & 0x80) != 0; });
        EXPECT_EQ(high_bytes, c.utf8);
        EXPECT_EQ(out.find("\xe2\x95\x94") != std::string::npos, c.utf8) << "the UTF-8 corner";
        EXPECT_EQ(out.find("\x1b(0") != std::string::npos, !c.utf8) << "the line-drawing set";
        EXPECT_EQ(sets_a_colour(out), c.colour);
        prog.type("\x1b");
        ASSERT_TRUE(eventually([&] { return prog.shows("Exit? (Y/N)"); })) << prog.output();
        prog.type("Y");
        EXPECT_EQ(prog.wait_exit(), 0);
    }
}

}  // namespace
}  // namespace pgm::test
