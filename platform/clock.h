// Time for the programming interface: waits counted in ticks of the PC timer's 1.193182 MHz input,
// never shorter than asked for, and a monotonic reading in nanoseconds.
#pragma once

#include <cstdint>

namespace pgm {

inline constexpr double timer_hz = 1193182.0;

// The shortest time in nanoseconds that a wait of `counts` timer ticks may take.
constexpr std::uint64_t counts_to_ns(std::uint32_t counts) {
    // Round up: a wait may be longer than its count, never shorter.
    return (static_cast<std::uint64_t>(counts) * 1000000000ULL + 1193181ULL) / 1193182ULL;
}

class clock {
public:
    virtual void wait_counts(std::uint16_t counts) = 0;
    virtual std::uint64_t now_ns() = 0;

protected:
    ~clock() = default;
};

// Time that passes only when waited for: instant for tests and the simulated pager.
class virtual_clock final : public clock {
public:
    void wait_counts(std::uint16_t counts) override { now_ += counts_to_ns(counts); }
    std::uint64_t now_ns() override { return now_; }
    void advance_ns(std::uint64_t ns) { now_ += ns; }

private:
    std::uint64_t now_ = 0;
};

}  // namespace pgm
