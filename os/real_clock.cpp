// Waits on CLOCK_MONOTONIC against an absolute deadline: interruptions and late wake-ups cannot
// shorten a wait, and the spin at the end makes up for the scheduler's wake-up latency.

#include "os/real_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace pgm {

namespace {

// Bounds of the spin margin: below the floor a sleep buys nothing; the ceiling keeps a very busy
// spell from turning every later wait into a spin.
constexpr std::uint64_t min_margin_ns = 2'000;
constexpr std::uint64_t max_margin_ns = 400'000;
// The margin follows a high percentile of the wake-up lateness: it rises by `up` steps after a
// wake-up later than the margin and falls by one after one within it, so it settles where one
// wake-up in up + 1 is late. One very late wake-up (a preemption) moves it only a little:
// covering those would mean spinning most of every short wait. A step grows with the margin, so
// a margin a busy spell drove up comes back down within a few hundred sleeps. One in 45: each late
// wake-up lengthens a phase by most of the lateness, and one in 30 kept kaprog and mprog writes
// 1 % over their ideal on a busy machine; the spin this adds stays well under half a CPU there.
constexpr std::uint64_t up = 44;
constexpr std::uint64_t min_step_ns = 250;
// A sleep shorter than this costs about as much CPU as the spin it saves, and wakes late: a wait
// that leaves less is spun whole. One too short to sleep even at the smallest margin (a bit of
// the fast bus) also leaves the margin alone.
constexpr std::uint64_t min_sleep_ns = 10'000;

// Waits spun whole bring the margin down by one step in this many. Each time it has come down far
// enough, a wait sleeps again to see: where wake-ups come later than such waits are long (a busy
// machine, a virtual one), that trial is late by most of a wait, so trials come seldom.
constexpr unsigned spun_per_step = 16;

// Waits from 1 ms on are few (a page's write cycle, the resets), too few for the margin to climb
// step by step, and their spin costs little next to their length: one that wakes late raises the
// margin at once to cover that lateness.
constexpr std::size_t first_long_range = 2;

std::uint64_t step(std::uint64_t margin) { return margin / 128 > min_step_ns ? margin / 128 : min_step_ns; }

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
    // The deadline is fixed first, so what the listeners do (the trace's writes, the screen's
    // progress) fills the wait instead of lengthening it.
    tell_listeners(counts);
    // What the listeners left of the wait decides how it is slept.
    const std::uint64_t after_listeners = monotonic_ns();
    const std::uint64_t left = deadline > after_listeners ? deadline - after_listeners : 0;
    const std::size_t range = left < 100'000 ? 0 : left < 1'000'000 ? 1 : left < 10'000'000 ? 2 : 3;
    std::uint64_t& margin = spin_margin_ns_[range];
    if (left >= margin + min_sleep_ns) {
        const std::uint64_t wake_ns = deadline - margin;
        const timespec wake = to_timespec(wake_ns);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
        const std::uint64_t late = monotonic_ns() - wake_ns;
        if (late > margin && range >= first_long_range)
            margin = std::max(margin + up * step(margin), late + step(late));
        else if (late > margin)
            margin += up * step(margin);
        else
            margin -= step(margin);
    } else if (left >= min_margin_ns + min_sleep_ns) {
        // A wait spun whole tells nothing about wake-ups: let the margin creep down until the
        // waits of this length sleep again and say how late they wake.
        if (++spun_whole_[range] % spun_per_step == 0) margin -= step(margin);
    }
    margin = margin < min_margin_ns ? min_margin_ns : margin > max_margin_ns ? max_margin_ns : margin;
    while (monotonic_ns() < deadline) {
    }
}

std::uint64_t real_clock::now_ns() { return monotonic_ns(); }

}  // namespace pgm
