// Time for the programming interface: waits counted in ticks of the PC timer's 1.193182 MHz input,
// never shorter than asked for, and a monotonic reading in nanoseconds.
#pragma once

#include <array>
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

// Told at the start of every wait on the clock it is added to, once the wait's end is fixed:
// work done here comes out of the wait instead of lengthening it, as long as it takes less than
// the wait's `counts`.
class wait_listener {
public:
    virtual void waiting(std::uint16_t counts) = 0;

protected:
    ~wait_listener() = default;
};

class clock {
public:
    virtual void wait_counts(std::uint16_t counts) = 0;
    virtual std::uint64_t now_ns() = 0;

    // A few listeners at a time (the trace and the screen), told in the order they were added;
    // false when there is no room. Adding one twice adds it once.
    bool add_wait_listener(wait_listener& l) {
        for (wait_listener*& slot : listeners_)
            if (slot == &l) return true;
        for (wait_listener*& slot : listeners_)
            if (slot == nullptr) return (slot = &l), true;
        return false;
    }
    void remove_wait_listener(wait_listener& l) {
        for (wait_listener*& slot : listeners_)
            if (slot == &l) slot = nullptr;
    }

protected:
    ~clock() = default;
    // For the clocks' wait_counts, as soon as the wait's end is fixed.
    void tell_listeners(std::uint16_t counts) {
        for (wait_listener* l : listeners_)
            if (l != nullptr) l->waiting(counts);
    }

private:
    std::array<wait_listener*, 4> listeners_{};
};

// Time that passes only when waited for: instant for tests and the simulated pager.
class virtual_clock final : public clock {
public:
    void wait_counts(std::uint16_t counts) override {
        tell_listeners(counts);
        now_ += counts_to_ns(counts);
    }
    std::uint64_t now_ns() override { return now_; }
    void advance_ns(std::uint64_t ns) { now_ += ns; }

private:
    std::uint64_t now_ = 0;
};

}  // namespace pgm
