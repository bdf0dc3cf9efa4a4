// The full-screen F1 as a user runs it: the real program on an 80 x 25 pseudo-terminal (ncurses
// drawing the pages and the progress), `--trace FILE`, the simulated pager on the real clock.
// Timed on the trace from the decoder reset to the release against the ideal, and the program's
// CPU time over the same span of wall time:
//   build/bench/screen_bench [--bin DIR] [RUNS] [PROGRAM...]
// --bin takes the programs from another build folder, to compare two builds under the same load.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/write_ideal.h"
#include "os/clock.h"
#include "port/interface_lines.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "sim/sim_pager.h"
#include "term/console.h"
#include "term/keys.h"

namespace {

using namespace pgm;
using bench::quiet_reporter;
using bench::seconds;
using bench::silent_console;
using namespace std::chrono_literals;

struct program {
    const char* name;
    const char* path;
    const VariantProfile& prof;
};

const program programs[] = {
    {"kaprog", KAPROG_PATH, kaprog_profile},
    {"mprog", MPROG_PATH, mprog_profile},
    {"kaprog01", KAPROG01_PATH, kaprog01_profile},
};

double ideal_seconds(const VariantProfile& prof) {
    virtual_clock clk;
    sim_pager pager(clk);
    silent_console con;
    programmer p(prof, con, pager, clk);
    return bench::ideal_write_seconds(p, bus_speed::design) + bench::ideal_release_seconds(prof);
}

double monotonic_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The time the process has run on a CPU, in seconds (the scheduler's own count, in ns).
double cpu_s(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) * 1e-9;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// The program on the slave side of a pseudo-terminal, its output read as a terminal would.
class pty_run {
public:
    pty_run(const std::vector<std::string>& args, const std::string& state_dir) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::setenv("TERM", "xterm", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("XDG_STATE_HOME", state_dir.c_str(), 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ > 0) reader_ = std::thread([this] { read_all(); });
    }
    ~pty_run() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        done_ = true;
        if (reader_.joinable()) reader_.join();
        if (master_ >= 0) ::close(master_);
    }
    pty_run(const pty_run&) = delete;
    pty_run& operator=(const pty_run&) = delete;

    pid_t pid() const { return pid_; }
    std::size_t size() {
        std::lock_guard lock(m_);
        return out_.size();
    }
    bool shows_after(std::size_t from, const std::string& text) {
        std::lock_guard lock(m_);
        return out_.find(text, from) != std::string::npos;
    }
    void type(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
    bool ended(std::chrono::milliseconds limit) {
        int status = 0;
        ended_ = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        return ended_;
    }

private:
    void read_all() {
        while (!done_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[8192];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                std::this_thread::sleep_for(5ms);  // EIO once the program has ended
                continue;
            }
            std::lock_guard lock(m_);
            out_.append(buf, static_cast<std::size_t>(n));
        }
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::atomic<bool> ended_ = false, done_ = false;
    std::mutex m_;
    std::string out_;
    std::thread reader_;
};

// Edges of the trace more than this apart belong to different transfers: the program's own at its
// start and end, and the write. No wait of a write is this long, and the benchmark leaves the
// program idle for longer before and after it.
constexpr std::uint64_t idle_gap_ns = 250'000'000;
constexpr auto idle_before_and_after = 400ms;

// The write's span on the trace, in seconds: from its first edge (the decoder reset begins) to
// its last (the reset line set by the release). The edges are split where they stand an idle gap
// apart, and the longest stretch is the write. 0 when the file holds no edge.
double write_span(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool body = false, pending = false;
    std::uint64_t t = 0, start = 0, last = 0, longest = 0;
    bool any = false;
    while (std::getline(in, line)) {
        if (!body) {
            body = line.rfind("$dumpvars", 0) == 0;  // the initial values that follow are no edge
            continue;
        }
        if (line == "$end") continue;
        if (!line.empty() && line[0] == '#') {
            t = std::stoull(line.substr(1));
            pending = true;
            continue;
        }
        // A value after a stamp makes it an edge (the closing stamp has none).
        if (!pending || line.empty()) continue;
        pending = false;
        if (!any || t - last > idle_gap_ns) start = t;
        any = true;
        last = t;
        longest = std::max(longest, last - start);
    }
    return static_cast<double>(longest) * 1e-9;
}

struct figures {
    bool ok = false;
    const char* why = "";  // what went wrong, when not ok
    double span = 0, window = 0, cpu = 0;
};

figures run_once(const program& prog, const std::string& bin, const std::string& dir) {
    const std::string trace = dir + "/" + prog.name + ".vcd";
    figures f;
    pty_run run({bin.empty() ? std::string(prog.path) : bin + "/" + prog.name, "--trace", trace}, dir);
    f.why = "the first screen did not show";
    if (run.pid() <= 0 || !eventually([&] { return run.shows_after(0, "WR PAGER"); }, 10s)) return f;
    std::this_thread::sleep_for(idle_before_and_after);  // the start's own transfer well apart
    const std::size_t from = run.size();
    const double cpu0 = cpu_s(run.pid()), wall0 = monotonic_s();
    run.type("\x1bOP");  // F1 on an xterm
    const bool ended = eventually([&] { return run.shows_after(from, "ok!") || run.shows_after(from, "fail!"); }, 30s);
    const double cpu1 = cpu_s(run.pid()), wall1 = monotonic_s();
    const bool verified = ended && run.shows_after(from, "ok!");
    std::this_thread::sleep_for(idle_before_and_after);
    // A key takes the result away, Esc asks, Y ends; each Esc alone, not the start of a sequence.
    for (const char* key : {"\x1b", "\x1b", "Y"}) {
        run.type(key);
        std::this_thread::sleep_for(100ms);
    }
    f.why = !ended ? "no result shown" : !verified ? "the write did not verify" : "the program did not end";
    if (!run.ended(10s)) return f;
    f.ok = verified;
    f.window = wall1 - wall0;
    f.cpu = cpu1 - cpu0;
    f.span = write_span(trace);
    return f;
}

// How busy the machine is: its load average, and the share of half a second that a thread of
// ours, only reading the clock, lost in gaps over 5 us (other work, or a virtual machine's host,
// taking its CPU). A spinning wait loses its deadline to such gaps too.
void print_machine() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    const double start = monotonic_s();
    double last = start, lost = 0;
    while (last - start < 0.5) {
        const double now = monotonic_s();
        if (now - last > 5e-6) lost += now - last;
        last = now;
    }
    std::printf("machine: load average %s (1 min) %s (5 min); a spinning thread lost %.1f %% to gaps over 5 us\n",
                one.c_str(), five.c_str(), lost / (last - start) * 100);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string bin;
    if (args.size() >= 2 && args[0] == "--bin") {
        bin = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    const int runs = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 3;
    const std::vector<std::string> only(args.begin() + std::min<std::ptrdiff_t>(1, std::ssize(args)), args.end());
    char dir_template[] = "/tmp/screen_bench.XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (dir == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    print_machine();
    bool ok = true;
    for (const program& prog : programs) {
        if (!only.empty() && std::find(only.begin(), only.end(), prog.name) == only.end()) continue;
        const double ideal = ideal_seconds(prog.prof);
        for (int i = 0; i < runs; ++i) {
            const figures f = run_once(prog, bin, dir);
            std::printf("%-9s screen+trace  ideal %7.4f s  traced %8.4f s  traced/ideal %7.4f  "
                        "F1..result %7.4f s  cpu %7.4f s  cpu/wall %6.3f  %s",
                        prog.name, ideal, f.span, f.span / ideal, f.window, f.cpu,
                        f.window > 0 ? f.cpu / f.window : 0.0, f.ok ? "ok" : "FAILED: ");
            if (!f.ok) std::printf("%s", f.why);
            std::printf("\n");
            std::fflush(stdout);
            ok = f.ok && ok;
        }
    }
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
