// A programming interface on a bench: the driver, the simulated pager and the virtual clock, with
// a line log between them, and small decoders that read the log back as a logic analyser would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bus/lines.h"
#include "os/clock.h"
#include "port/interface_lines.h"
#include "port/port.h"
#include "sim/sim_pager.h"

namespace pgm::test {

// Both timing sets of the programs, written out here rather than taken from the profiles.
inline constexpr timing_counts kaprog_timing{129, 54441, 20123, 20577, 16481, 97, 142, 97, 16027};
inline constexpr timing_counts kaprog01_timing{49, 1193, 11931, 8289, 0, 49, 78, 78, 11931};

struct variant {
    const char* name;
    timing_counts timing;
    std::uint16_t readback_length;
};
inline constexpr variant variants[] = {
    {"kaprog and mprog", kaprog_timing, 256},
    {"kaprog01", kaprog01_timing, 251},
};

// The registers after every write, with the inputs as the pager drives them at that moment.
struct line_state {
    std::uint64_t t;
    std::uint8_t data, control, status;
    bool high(std::uint8_t data_mask) const { return (data & data_mask) != 0; }
};

class line_log final : public port {
public:
    line_log(sim_pager& inner, clock& clk) : inner_(inner), clk_(clk) {}
    std::uint8_t read_data() override { return inner_.read_data(); }
    void write_data(std::uint8_t v) override { inner_.write_data(v); note(); }
    std::uint8_t read_status() override { return inner_.read_status(); }
    std::uint8_t read_control() override { return inner_.read_control(); }
    void write_control(std::uint8_t v) override { inner_.write_control(v); note(); }
    std::vector<line_state> states;

private:
    void note() {
        states.push_back({clk_.now_ns(), inner_.read_data(), inner_.read_control(),
                          inner_.probe_status()});
    }
    sim_pager& inner_;
    clock& clk_;
};

// One pager in its interface, as a test sets it up.
struct bench {
    explicit bench(const variant& v, sim_faults f = {}) : bench(v.timing, v.readback_length, f) {}
    bench(const timing_counts& t, std::uint16_t readback, sim_faults f = {})
        : timing(t), pager(clk, f), log(pager, clk), ctx{log, clk, timing, readback} {}
    timing_counts timing;
    virtual_clock clk;
    sim_pager pager;
    line_log log;
    iface_ctx ctx;
};

// A two-wire transaction from the bus levels: from a start to the next start or stop.
struct i2c_transaction {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> acked;  // sda low through the ninth clock
    bool stopped = false;
};

// The acknowledge is the level just before the ninth clock falls: the master lets go of sda
// inside that clock, and if nobody holds it low the rise is, electrically, a stop.
inline std::vector<i2c_transaction> decode_i2c(const std::vector<line_state>& states) {
    std::vector<i2c_transaction> out;
    bool open = false;
    int bits = 0;  // data bits taken, 0..8; 9 inside the ninth clock
    std::uint8_t shift = 0;
    for (std::size_t i = 1; i < states.size(); ++i) {
        const bool scl0 = states[i - 1].high(mask_of(line_id::scl)), scl1 = states[i].high(mask_of(line_id::scl));
        const bool sda0 = states[i - 1].status & mask_of(line_id::sda_in);
        const bool sda1 = states[i].status & mask_of(line_id::sda_in);
        if (scl0 && scl1 && sda0 != sda1) {
            if (open && bits == 9 && sda1) {
                out.back().bytes.push_back(shift);
                out.back().acked.push_back(false);
            }
            if (!sda1) {
                out.emplace_back();
                open = true;
            } else if (open) {
                out.back().stopped = true;
                open = false;
            }
            bits = 0;
            shift = 0;
        } else if (open && !scl0 && scl1) {
            if (bits < 8)
                shift = static_cast<std::uint8_t>((shift << 1) | (sda1 ? 1 : 0));
            ++bits;
        } else if (open && scl0 && !scl1 && bits == 9) {
            out.back().bytes.push_back(shift);
            out.back().acked.push_back(!sda0);
            bits = 0;
            shift = 0;
        }
    }
    return out;
}

// The write_data level at each clock rise after the first decoder start (data falling while the
// clock is high): command, data and trailer bits as the chip takes them.
inline std::vector<int> decoder_bits(const std::vector<line_state>& states) {
    std::vector<int> bits;
    bool started = false;
    for (std::size_t i = 1; i < states.size(); ++i) {
        const line_state& a = states[i - 1];
        const line_state& b = states[i];
        if (a.high(mask_of(line_id::clock)) && b.high(mask_of(line_id::clock)) && a.high(mask_of(line_id::write_data)) &&
            !b.high(mask_of(line_id::write_data)))
            started = true;
        else if (started && !a.high(mask_of(line_id::clock)) && b.high(mask_of(line_id::clock)))
            bits.push_back(b.high(mask_of(line_id::write_data)) ? 1 : 0);
    }
    return bits;
}

// Periods during which one data line was high: start and length in ns.
struct pulse {
    std::uint64_t start, length;
    line_state at_start;
};
inline std::vector<pulse> pulses(const std::vector<line_state>& states, std::uint8_t mask) {
    std::vector<pulse> out;
    for (std::size_t i = 1; i < states.size(); ++i) {
        const bool was = states[i - 1].high(mask), is = states[i].high(mask);
        if (!was && is)
            out.push_back({states[i].t, 0, states[i]});
        else if (was && !is && !out.empty())
            out.back().length = states[i].t - out.back().start;
    }
    return out;
}

// The first few violations, for a failure message.
inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size() && i < 6; ++i) s += v[i] + "; ";
    if (v.size() > 6) s += "and " + std::to_string(v.size() - 6) + " more";
    return s;
}

}  // namespace pgm::test
