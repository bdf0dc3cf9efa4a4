// The ideal time of one F1 write of the default configuration: the sum of every wait of its send
// and read-back at the given timing, from the counts alone (on the fast bus each acknowledge poll
// counted as the model's write cycle and the poll it answers). Shared by the benchmarks.
#pragma once

#include "bus/at24c01.h"
#include "commands/pager_io.h"
#include "commands/progress.h"
#include "editor/initram.h"
#include "os/clock.h"
#include "state/programmer.h"

namespace pgm::bench {

inline double ideal_write_seconds(programmer& p, bus_speed speed) {
    initram(p);
    if (encode_for_pager(p) != encode_result::done) return 0;  // the defaults always encode; the run then fails
    auto send = [&p](iface_ctx& bus) { send_stores(p, bus); };
    auto read_back = [&p](iface_ctx& bus) { read_stores(p, bus); };
    return static_cast<double>(ideal_counts(p.prof, send, speed) + ideal_counts(p.prof, read_back, speed)) / timer_hz;
}

// The waits of the closing release_pin, which a trace's span up to the release takes in.
inline double ideal_release_seconds(const VariantProfile& prof) {
    return static_cast<double>(ideal_counts(prof, [](iface_ctx& bus) { release_pin(bus); })) / timer_hz;
}

}  // namespace pgm::bench
