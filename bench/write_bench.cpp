// How long one F1 write with verification of the default configuration takes on the simulated
// pager, against its ideal time (the sum of every wait of the sequence, from the counts; on the
// fast bus each acknowledge poll counted as the model's write cycle and the poll it answers), on
// the real clock and on the virtual clock, for each deliverable, at the design and the fast
// timing; on the real clock with and without the transfer's raised priority. Then the same under
// load: one busy process per core, and the benchmark itself at nice 19.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/write_ideal.h"
#include "editor/initram.h"
#include "bus/at24c01_timing.h"
#include "commands/pager_io.h"
#include "commands/progress.h"
#include "term/console.h"
#include "term/keys.h"
#include "os/real_clock.h"
#include "sim/sim_pager.h"
#include "os/transfer_priority.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"

namespace {

using namespace pgm;
using bench::quiet_reporter;
using bench::seconds;
using bench::silent_console;

// The model's write cycle is what the ideal of a poll assumes.
static_assert(sim_eeprom_timing{}.write_cycle_ns == at24::nominal_write_cycle_ns);

const char* speed_name(bus_speed s) { return s == bus_speed::fast ? "fast" : "design"; }

bool run(const VariantProfile& prof, bus_speed speed, pgm::clock& clk, std::string_view clock_name,
         std::string_view label) {
    sim_pager pager(clk);
    silent_console con;
    programmer p(prof, con, pager, clk);
    p.bus.speed = speed;
    const double ideal = bench::ideal_write_seconds(p, speed);
    initram(p);
    double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const write_result r = write_to_pager(p);
    double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    // A fast write that needed its repeat would be timed at the wrong speed.
    bool ok = con.screen().text(24, 2, 16) == " Verifying...ok!" && pager.violations.empty() && r.verified &&
              !r.repeated && r.timing == speed;
    const char* verdict = ok ? "ok" : r.verified && r.repeated ? "FAILED (verified only by the repeat)" : "FAILED";
    std::printf("%-9s %-6s %-8s %-15s ideal %7.3f s  wall %8.4f s  wall/ideal %7.4f  cpu %7.4f s  cpu/wall %6.3f  %s\n",
                std::string(prof.program).c_str(), speed_name(speed), std::string(clock_name).c_str(),
                std::string(label).c_str(), ideal, wall, wall / ideal, cpu, cpu / wall, verdict);
    std::fflush(stdout);
    return ok;
}

// One write on the real clock with the priority raised where allowed, one without.
bool both_priorities(const VariantProfile& prof, bus_speed speed, const char* load) {
    bool ok = true;
    for (const bool raise : {true, false}) {
        allow_transfer_priority(raise);
        real_clock real;
        ok = run(prof, speed, real, "real", std::string(load) + (raise ? " raised" : " normal")) && ok;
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
    for (const bus_speed speed : {bus_speed::design, bus_speed::fast})
        for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
            ok = both_priorities(*prof, speed, "unloaded") && ok;
            virtual_clock virt;
            ok = run(*prof, speed, virt, "virtual", "unloaded") && ok;
        }
    const std::vector<pid_t> busy = start_busy_processes();
    std::printf("loaded: %zu busy processes, the benchmark at nice 19\n", busy.size());
    ::setpriority(PRIO_PROCESS, 0, 19);
    // Without the raise a loaded write takes many times its ideal, so that run is made with the
    // shortest write at the design timing only; the raised runs for all three, at both timings.
    ok = both_priorities(kaprog01_profile, bus_speed::design, "loaded") && ok;
    for (const bus_speed speed : {bus_speed::design, bus_speed::fast})
        for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
            if (speed == bus_speed::design && prof == &kaprog01_profile) continue;  // done above
            real_clock real;
            ok = run(*prof, speed, real, "real", "loaded raised") && ok;
        }
    stop(busy);
    return ok ? 0 : 1;
}
