// The fast timing of the two-wire bus, from the standard-mode figures of the 24C01 class. These
// belong to the parts, not to a program: every program gets the same fast bus.
#pragma once

#include <cstdint>

namespace pgm::at24 {

// Shortest clock phases (standard mode, 5 V), and the slowest edges the same mode allows. All in
// nanoseconds.
inline constexpr std::uint64_t t_low_ns = 4700;
inline constexpr std::uint64_t t_high_ns = 4000;
inline constexpr std::uint64_t t_rise_ns = 1000;
inline constexpr std::uint64_t t_fall_ns = 300;

// Timer counts (1.193182 MHz) covering at least `ns`.
constexpr std::uint16_t counts_at_least(std::uint64_t ns) {
    return static_cast<std::uint16_t>((ns * 1193182ULL + 999'999'999ULL) / 1'000'000'000ULL);
}

// One wait follows every scl and sda change, and a clock phase can be a single wait (the low
// before an acknowledge clock, or the start's hold), so a half-bit must hold the longer of the two
// phases by itself. The limits are measured between the edges' 30 % and 70 % points, while the
// wait starts at the port write: it has to cover a whole rise and a whole fall on top, which is
// the margin. 4.7 + 1.0 + 0.3 = 6.0 us gives 8 counts, 6.7 us; a bus whose edges are slower than
// the standard allows (a long cable, weak pull-ups) is not fit for the fast timing.
inline constexpr std::uint16_t fast_half_bit =
    counts_at_least((t_low_ns > t_high_ns ? t_low_ns : t_high_ns) + t_rise_ns + t_fall_ns);
static_assert(fast_half_bit == 8);

// Acknowledge polling after a page write: the part ignores its address until the write cycle is
// over. Give up after 25 ms (the longest write cycle any part of the class is allowed, as the
// Linux at24 driver also assumes).
inline constexpr std::uint64_t poll_limit_ns = 25'000'000;
// While nothing is known of the part's write cycle (the first page of a write), the bus rests this
// long before each poll, so the program sleeps instead of clocking addresses the whole cycle;
// 0.3 ms keeps the time lost after the end of the cycle small.
inline constexpr std::uint16_t poll_gap = counts_at_least(300'000);
// The write cycle today's parts of the class need at most; progress counts each poll as this long.
inline constexpr std::uint64_t nominal_write_cycle_ns = 5'000'000;

}  // namespace pgm::at24
