// A verified F1 write of each program's default configuration through the FT232H backend, on the
// machine's libftdi1 over the emulated libusb (linked ahead of the library) with its round trip
// of FAKE_FTDI_RTT_US (1 ms unless set): wall time against the ideal (the sum of every wait), the
// USB round trips per write, and CPU against wall, at the design and the fast timing.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "bus/at24c01_timing.h"
#include "commands/pager_io.h"
#include "commands/progress.h"
#include "editor/initram.h"
#include "os/transfer_priority.h"
#include "port/ftdi_port.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "sim/sim_eeprom.h"
#include "term/console.h"
#include "term/keys.h"

extern "C" int fake_libusb_linked();
extern "C" unsigned long fake_libusb_round_trips();

namespace {

using namespace pgm;
using bench::quiet_reporter;
using bench::seconds;
using bench::silent_console;

static_assert(sim_eeprom_timing{}.write_cycle_ns == at24::nominal_write_cycle_ns);

bool run(const VariantProfile& prof, bus_speed speed) {
    opened<ftdi_port> opened = open_ftdi_port(std::nullopt);
    if (!opened) {
        std::printf("%s: %s\n", std::string(prof.program).c_str(), opened.result.error().c_str());
        return false;
    }
    ftdi_port& port = *opened.port;
    silent_console con;
    programmer p(prof, con, port, port);
    p.bus.speed = speed;
    initram(p);
    if (encode_for_pager(p) != encode_result::done) return false;
    auto send = [&p](iface_ctx& bus) { send_stores(p, bus); };
    auto read_back = [&p](iface_ctx& bus) { read_stores(p, bus); };
    const double ideal =
        static_cast<double>(ideal_counts(p.prof, send, speed) + ideal_counts(p.prof, read_back, speed)) / timer_hz;
    initram(p);
    const unsigned long trips0 = fake_libusb_round_trips();
    const std::uint64_t port_trips0 = port.round_trips();
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const write_result r = write_to_pager(p);
    const double wall = seconds(CLOCK_MONOTONIC) - wall0, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const bool ok = con.screen().text(24, 2, 16) == " Verifying...ok!" && r.verified && !r.repeated && !port.fault();
    std::printf("%-9s %-6s ideal %6.3f s  wall %6.3f s  wall/ideal %6.3f  USB round trips %4lu (%llu answer batches)  "
                "cpu %6.3f s  cpu/wall %5.3f  %s\n",
                std::string(prof.program).c_str(), speed == bus_speed::fast ? "fast" : "design", ideal, wall, wall / ideal,
                fake_libusb_round_trips() - trips0, static_cast<unsigned long long>(port.round_trips() - port_trips0), cpu,
                cpu / wall, ok ? "ok" : "FAILED");
    return ok;
}

}  // namespace

int main() {
    if (fake_libusb_linked() != 1) return 2;
    ::setenv("FAKE_FTDI_SERIALS", "BENCH", 0);
    const char* rtt = std::getenv("FAKE_FTDI_RTT_US");
    std::printf("FT232H over the emulated libusb, round trip %s us; goals: design <= 1.05 x ideal, fast <= 0.90 s "
                "(kaprog, mprog) and 0.55 s (kaprog01), cpu/wall <= 0.5\n",
                rtt != nullptr ? rtt : "1000");
    bool all = true;
    const transfer_priority exact_waits;
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile})
        for (bus_speed s : {bus_speed::design, bus_speed::fast}) all = run(*prof, s) && all;
    return all ? 0 : 1;
}
