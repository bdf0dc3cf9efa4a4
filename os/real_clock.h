// The clock of the real programs: CLOCK_MONOTONIC, with waits that sleep for the bulk and spin
// the last stretch, so no wait is ever shorter than its count and few are much longer.
#pragma once

#include <array>
#include <cstdint>

#include "os/clock.h"

namespace pgm {

class real_clock final : public clock {
public:
    // Lowers the calling thread's timer slack to 1 ns, so a sleep ends close to its deadline.
    // Waits are meant to run on that same thread.
    real_clock();

    void wait_counts(std::uint16_t counts) override;
    std::uint64_t now_ns() override;  // CLOCK_MONOTONIC

private:
    // How long before a deadline the sleep ends and the spin takes over: it follows the wake-up
    // lateness seen, so the spin costs little CPU on a quiet machine and still covers a busy one.
    // One for each range of wait lengths (under 0.1 ms, 1 ms, 10 ms, longer): the longer a
    // thread sleeps, the deeper its CPU idles and the later it tends to wake.
    std::array<std::uint64_t, 4> spin_margin_ns_{30'000, 30'000, 30'000, 30'000};
    std::array<unsigned, 4> spun_whole_{};  // waits spun whole, per range, for the margin's slow way down
};

}  // namespace pgm
