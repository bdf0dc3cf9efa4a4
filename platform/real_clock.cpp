// Waits on CLOCK_MONOTONIC against an absolute deadline: interruptions and late wake-ups cannot
// shorten a wait, and the spin at the end makes up for the scheduler's wake-up latency.

#include "platform/real_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace pgm {

namespace {

// Bounds of the spin margin: below the floor a sleep buys nothing; the ceiling keeps one very
// late wake-up from turning every later wait into a spin.
constexpr std::uint64_t min_margin_ns = 8'000;
constexpr std::uint64_t max_margin_ns = 400'000;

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
    if (length > spin_margin_ns_) {
        const std::uint64_t wake_ns = deadline - spin_margin_ns_;
        const timespec wake = to_timespec(wake_ns);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
        // The margin jumps up to cover a late wake-up at once and creeps down while they are early.
        const std::uint64_t late = monotonic_ns() - wake_ns;
        const std::uint64_t wanted = 2 * late + 6'000;
        if (wanted > spin_margin_ns_)
            spin_margin_ns_ = wanted < max_margin_ns ? wanted : max_margin_ns;
        else
            spin_margin_ns_ -= (spin_margin_ns_ - wanted) / 32;
    } else {
        // A wait spun whole tells nothing about wake-ups: let the margin fall back slowly, or one
        // late wake-up would keep every short wait spinning for good.
        spin_margin_ns_ -= spin_margin_ns_ / 64;
    }
    if (spin_margin_ns_ < min_margin_ns) spin_margin_ns_ = min_margin_ns;
    while (monotonic_ns() < deadline) {
    }
}

std::uint64_t real_clock::now_ns() { return monotonic_ns(); }

}  // namespace pgm
