// How long one F1 write with verification of the default configuration takes on the simulated
// pager, against its ideal time (the sum of every wait of the sequence, from the counts), on the
// real clock and on the virtual clock, for each deliverable; on the real clock with and without
// the transfer's raised priority. Then the same under load: one busy process per core, and the
// benchmark itself at nice 19.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "config/initram.h"
#include "ops/pager_io.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/real_clock.h"
#include "platform/sim_pager.h"
#include "platform/transfer_priority.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"

namespace {

using namespace pgm;

// A console nobody looks at.
class silent_console final : public console {
public:
    std::uint16_t wait_key() override { return key::esc; }
    bool key_waiting() override { return false; }
    void beep() override {}
};

// Adds up the ideal length of every wait it passes on.
class counting_clock final : public pgm::clock {
public:
    explicit counting_clock(pgm::clock& inner) : inner_(inner) {}
    void wait_counts(std::uint16_t counts) override {
        ideal_s += counts / timer_hz;
        inner_.wait_counts(counts);
    }
    std::uint64_t now_ns() override { return inner_.now_ns(); }
    double ideal_s = 0;

private:
    pgm::clock& inner_;
};

double seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool run(const VariantProfile& prof, pgm::clock& base, std::string_view clock_name, std::string_view label) {
    counting_clock clk(base);
    sim_pager pager(clk);
    silent_console con;
    programmer p(prof, con, pager, clk);
    initram(p);
    double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    write_to_pager(p);
    double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    bool ok = con.screen().text(24, 2, 16) == " Verifying...ok!" && pager.violations.empty();
    std::printf("%-9s %-8s %-15s ideal %7.3f s  wall %8.4f s  wall/ideal %7.4f  cpu %7.4f s  cpu/wall %6.3f  %s\n",
                std::string(prof.program).c_str(), std::string(clock_name).c_str(), std::string(label).c_str(),
                clk.ideal_s, wall, wall / clk.ideal_s, cpu, cpu / wall, ok ? "ok" : "FAILED");
    std::fflush(stdout);
    return ok;
}

// One write on the real clock with the priority raised where allowed, one without.
bool both_priorities(const VariantProfile& prof, const char* load) {
    bool ok = true;
    for (const bool raise : {true, false}) {
        allow_transfer_priority(raise);
        real_clock real;
        ok = run(prof, real, "real", std::string(load) + (raise ? " raised" : " normal")) && ok;
    }
    allow_transfer_priority(true);
    return ok;
}

// A process per core that only spins, at the ordinary nice 0; they end with the benchmark.
std::vector<pid_t> start_busy_processes() {
    std::vector<pid_t> pids;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < cores; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long n = 0;
            for (;;) n = n + 1;
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void stop(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main() {
    {
        const transfer_priority probe;
        std::printf("raised priority (SCHED_FIFO) %s here\n", probe.raised() ? "allowed" : "refused: both runs normal");
    }
    bool ok = true;
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        ok = both_priorities(*prof, "unloaded") && ok;
        virtual_clock virt;
        ok = run(*prof, virt, "virtual", "unloaded") && ok;
    }
    const std::vector<pid_t> busy = start_busy_processes();
    std::printf("loaded: %zu busy processes, the benchmark at nice 19\n", busy.size());
    ::setpriority(PRIO_PROCESS, 0, 19);
    // Without the raise a loaded write takes many times its ideal, so that run is made with the
    // shortest write only; the raised runs for all three.
    ok = both_priorities(kaprog01_profile, "loaded") && ok;
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile}) {
        real_clock real;
        ok = run(*prof, real, "real", "loaded raised") && ok;
    }
    stop(busy);
    return ok ? 0 : 1;
}
