// How long one F1 write with verification of the default configuration takes on the simulated
// pager, against its ideal time (the sum of every wait of the sequence, from the counts), on the
// real clock and on the virtual clock, for each deliverable.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <string_view>

#include "config/initram.h"
#include "ops/pager_io.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/real_clock.h"
#include "platform/sim_pager.h"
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

bool run(const VariantProfile& prof, pgm::clock& base, std::string_view clock_name) {
    counting_clock clk(base);
    sim_pager pager(clk);
    silent_console con;
    programmer p(prof, con, pager, clk);
    initram(p);
    double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    write_to_pager(p);
    double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    bool ok = con.screen().text(24, 2, 16) == " Verifying...ok!" && pager.violations.empty();
    std::printf("%-9s %-8s ideal %8.3f s  wall %8.4f s  wall/ideal %7.4f  cpu %7.4f s  cpu/wall %6.3f  %s\n",
                std::string(prof.program).c_str(), std::string(clock_name).c_str(), clk.ideal_s, wall,
                wall / clk.ideal_s, cpu, cpu / wall, ok ? "ok" : "FAILED");
    return ok;
}

}  // namespace

int main() {
    bool ok = true;
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        real_clock real;
        ok = run(*prof, real, "real") && ok;
        virtual_clock virt;
        ok = run(*prof, virt, "virtual") && ok;
    }
    return ok ? 0 : 1;
}
