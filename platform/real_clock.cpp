// Waits on CLOCK_MONOTONIC against an absolute deadline: interruptions and late wake-ups cannot
// shorten a wait, and the spin at the end makes up for the scheduler's wake-up latency.

#include "platform/real_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace pgm {

namespace {

// Sleep only up to this much before the deadline; wake-up latency on a loaded desktop is
// usually well under it, and the rest is spun.
constexpr std::uint64_t spin_margin_ns = 200'000;

std::uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

timespec to_timespec(std::uint64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000ULL);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000ULL);
    return ts;
}

}  // namespace

real_clock::real_clock() {
    // Failure only costs precision of the sleep; the spin still keeps the wait exact.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void real_clock::wait_counts(std::uint16_t counts) {
    const std::uint64_t length = counts_to_ns(counts);
    const std::uint64_t deadline = monotonic_ns() + length;
    if (length > spin_margin_ns) {
        const timespec wake = to_timespec(deadline - spin_margin_ns);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
    }
    while (monotonic_ns() < deadline) {
    }
}

std::uint64_t real_clock::now_ns() { return monotonic_ns(); }

}  // namespace pgm
