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

// Waits from this many ticks on (1 ms) are long: whoever keeps output in memory can write it
// out then at no cost to the timing of the bus.
inline constexpr std::uint16_t long_wait_counts = 1194;

// Told just before each long wait on the clock it is set on.
class wait_listener {
public:
    virtual void before_long_wait() = 0;

protected:
    ~wait_listener() = default;
};

class clock {
public:
    virtual void wait_counts(std::uint16_t counts) = 0;
    virtual std::uint64_t now_ns() = 0;

    // One listener at a time; nullptr for none.
    void set_wait_listener(wait_listener* l) { listener_ = l; }
    wait_listener* listener() const { return listener_; }

protected:
    ~clock() = default;
    // For the clocks' wait_counts, first thing.
    void about_to_wait(std::uint16_t counts) {
        if (listener_ && counts >= long_wait_counts) listener_->before_long_wait();
    }

private:
    wait_listener* listener_ = nullptr;
};

// Time that passes only when waited for: instant for tests and the simulated pager.
class virtual_clock final : public clock {
public:
    void wait_counts(std::uint16_t counts) override {
        about_to_wait(counts);
        now_ += counts_to_ns(counts);
    }
    std::uint64_t now_ns() override { return now_; }
    void advance_ns(std::uint64_t ns) { now_ += ns; }

private:
    std::uint64_t now_ = 0;
};

}  // namespace pgm
