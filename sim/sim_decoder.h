// The simulated pager's PCF5001: three 38-bit arrays behind a clocked serial link, with the
// reset, frame and programming-pulse rules a real chip holds the programmer to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/pager_config.h"

namespace pgm {

class sim_decoder {
public:
    using array38 = pcf_array;

    // flip_array, flip_bit: one bit that reads back inverted (-1: none).
    sim_decoder(std::array<array38, 3>& arrays, std::vector<std::string>& violations,
                std::uint32_t& changes, int flip_array = -1, int flip_bit = 0)
        : arrays_(arrays), violations_(violations), changes_(changes), flip_array_(flip_array),
          flip_bit_(flip_bit) {}

    // Line events, as sim_pager sees them change.
    void p09_fall(std::uint64_t now);
    void p09_rise(std::uint64_t now);
    void start(std::uint64_t now);       // write_data fell while the clock was high
    void turnaround();                   // data_enable fell while the clock was high
    void data_change(std::uint64_t now); // write_data moved while the clock was low
    void clock_rise(bool write_data, std::uint64_t now);
    void clock_fall(std::uint64_t now);
    void pulse_begin(bool clock, bool write_data, std::uint64_t now);
    void pulse_end(std::uint64_t now);
    // The port read the data line: a bit needs time to appear after the clock edge.
    void sampled(std::uint64_t now);

    // The bit the chip puts on its data line, or -1 while it does not drive it.
    int driven_bit() const;

private:
    enum class phase : std::uint8_t {
        in_reset,        // held or never reset: takes no frame
        idle,
        command,         // three bits: read/write, array number high, low
        first_pulse,     // write: the first programming pulse
        gap_bit,         // write: the 0 bit after it
        data_in,         // write: 38 bits
        second_pulse,    // write: the second programming pulse
        turnaround_low,  // read: waiting for the turn-around clock
        turnaround_high, // read: clock high, waiting for data_enable to fall
        turnaround_done, // read: data_enable fell; the chip takes the line on the clock fall
        data_out,        // read: 38 bits driven
        trailer,         // three bits closing either frame
    };

    void abort(const char* why);
    void check(std::uint64_t since, std::uint64_t now, std::uint64_t min_ns, const char* what);
    void command_bit(bool bit);
    void trailer_bit(bool bit);

    std::array<array38, 3>& arrays_;
    std::vector<std::string>& violations_;
    std::uint32_t& changes_;
    int flip_array_;
    int flip_bit_;

    phase phase_ = phase::in_reset;
    int count_ = 0;                // bits taken in this phase
    int out_index_ = 0;            // data_out: the bit on the line, moved on by each clock fall
    std::uint8_t bits_ = 0;        // command or trailer bits, first one highest
    std::uint8_t expected_trailer_ = 0;
    int array_ = 0;                // 0..2
    array38 shift_{};              // bits coming in, or going out
    bool pulse_high_ = false;
    bool pulses_ok_ = true;

    static constexpr std::uint64_t never = ~std::uint64_t{0};
    std::uint64_t reset_since_ = 0;  // p09 is low from power-up on
    std::uint64_t pulse_since_ = never;
    std::uint64_t last_rise_ = never, last_fall_ = never, last_data_ = never;
};

}  // namespace pgm
