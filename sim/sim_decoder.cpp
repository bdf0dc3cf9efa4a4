// The PCF5001 model, one function per line event. Its minimum bit times are half the shortest
// the programs use, so a breach means a missing wait rather than a slow profile.

#include "sim/sim_decoder.h"

#include <cstdio>

namespace pgm {

namespace {

constexpr std::uint64_t reset_low_ns = 50'000'000;
constexpr std::uint64_t prog_pulse_ns = 5'000'000;
constexpr std::uint64_t bit_time_ns = 20'000;  // clock high, clock low, data setup, data access

std::string format_ms(const char* what, std::uint64_t ns) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1f ms", what, static_cast<double>(ns) / 1e6);
    return text;
}

}  // namespace

// Dropping to idle makes the chip ignore the frame's remaining clocks until the next start. The
// stored arrays stay as they were.
void sim_decoder::abort(const char* why) {
    violations_.emplace_back(why);
    phase_ = phase::idle;
}

// Records a breach but leaves the phase alone, so the frame goes on. `never` must be ruled out
// before the subtraction, as no edge has been seen since reset. A clock low of 12'000 ns against
// 20'000 is noted as "clock low 12.0 us"; exactly 20'000 passes.
void sim_decoder::check(std::uint64_t since, std::uint64_t now, std::uint64_t min_ns,
                        const char* what) {
    if (phase_ == phase::in_reset || since == never || now - since >= min_ns)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1f us", what, static_cast<double>(now - since) / 1000.0);
    violations_.emplace_back(text);
}

void sim_decoder::p09_fall(std::uint64_t now) {
    phase_ = phase::in_reset;
    reset_since_ = now;
}

// After too short a reset the phase stays in_reset, so starts are ignored until p09 falls again
// and stays low long enough. Forgetting the edge times keeps activity during reset out of later
// checks.
void sim_decoder::p09_rise(std::uint64_t now) {
    if (now - reset_since_ >= reset_low_ns) {
        phase_ = phase::idle;
        last_rise_ = last_fall_ = last_data_ = never;
    } else {
        violations_.push_back(format_ms("reset", now - reset_since_));
    }
}

void sim_decoder::start(std::uint64_t now) {
    last_data_ = now;
    if (phase_ == phase::in_reset)
        return;
    // The cut-off frame is reported, yet the new one begins normally.
    if (phase_ != phase::idle)
        violations_.emplace_back("frame cut short");
    phase_ = phase::command;
    count_ = 0;
    bits_ = 0;
}

void sim_decoder::turnaround() {
    if (phase_ == phase::turnaround_high)
        phase_ = phase::turnaround_done;
}

void sim_decoder::data_change(std::uint64_t now) { last_data_ = now; }

void sim_decoder::clock_rise(bool write_data, std::uint64_t now) {
    // Bit times matter only where a bit is taken; the clock that carries a start takes none.
    if (phase_ != phase::idle) {
        check(last_fall_, now, bit_time_ns, "clock low");
        check(last_data_, now, bit_time_ns, "data setup");
    }
    // Noted in idle too: the fall that follows a start measures its clock high time from here.
    last_rise_ = now;
    switch (phase_) {
    case phase::in_reset:
    case phase::idle:
        break;
    case phase::command:
        command_bit(write_data);
        break;
    case phase::first_pulse:
    case phase::second_pulse:
        abort("clock where a programming pulse belongs");
        break;
    case phase::gap_bit:
        if (write_data)
            violations_.emplace_back("gap bit 1");
        phase_ = phase::data_in;
        count_ = 0;
        break;
    case phase::data_in:
        // The first bit clocked in lands at index 0. The phase changes on the 38th, so the index
        // never passes 37.
        shift_[static_cast<std::size_t>(count_++)] = write_data ? 1 : 0;
        if (count_ == pcf_array_bits)
            phase_ = phase::second_pulse;
        break;
    case phase::turnaround_low:
        phase_ = phase::turnaround_high;
        break;
    case phase::turnaround_high:
    case phase::turnaround_done:
        break;
    case phase::data_out:
        // Only counts: the bit on the line must hold while the clock is high, so out_index_
        // follows on the fall.
        ++count_;
        break;
    case phase::trailer:
        trailer_bit(write_data);
        break;
    }
}

void sim_decoder::clock_fall(std::uint64_t now) {
    check(last_rise_, now, bit_time_ns, "clock high");
    last_fall_ = now;
    if (phase_ == phase::turnaround_high) {
        abort("turn-around without data_enable");
    } else if (phase_ == phase::turnaround_done) {
        // Reading works on a copy, so the injected flip never alters the stored array. Bit 0 is on
        // the line from this fall, before the first data clock.
        shift_ = arrays_[static_cast<std::size_t>(array_)];
        if (array_ == flip_array_ && flip_bit_ >= 0 && flip_bit_ < pcf_array_bits)
            shift_[static_cast<std::size_t>(flip_bit_)] ^= 1;
        phase_ = phase::data_out;
        count_ = 0;
        out_index_ = 0;
    } else if (phase_ == phase::data_out) {
        // The fall after the n-th data clock shows bit n. After the 38th the index is out of
        // range, but the phase leaves data_out at once and driven_bit never uses it.
        out_index_ = count_;
        if (count_ == pcf_array_bits) {
            phase_ = phase::trailer;
            expected_trailer_ = 0b111;
            count_ = 0;
            bits_ = 0;
        }
    }
}

void sim_decoder::pulse_begin(bool clock, bool write_data, std::uint64_t now) {
    pulse_high_ = true;
    pulse_since_ = now;
    if (phase_ == phase::in_reset)
        return;
    if (phase_ != phase::first_pulse && phase_ != phase::second_pulse)
        abort("programming pulse outside a write frame");
    else if (clock || write_data)
        violations_.emplace_back("programming pulse with clock or data high");
}

void sim_decoder::pulse_end(std::uint64_t now) {
    if (!pulse_high_)
        return;
    pulse_high_ = false;
    if (phase_ != phase::first_pulse && phase_ != phase::second_pulse)
        return;
    // A short pulse only withholds the programming; the frame runs on, so its later steps are
    // still checked.
    if (now - pulse_since_ < prog_pulse_ns) {
        violations_.push_back(format_ms("pulse", now - pulse_since_));
        pulses_ok_ = false;
    }
    if (phase_ == phase::first_pulse) {
        phase_ = phase::gap_bit;
        return;
    }
    // Cells are programmed only when both pulses were long enough.
    if (pulses_ok_) {
        // The array is stored here, ahead of the trailer, so a wrong trailer is reported but
        // undoes nothing.
        arrays_[static_cast<std::size_t>(array_)] = shift_;
        ++changes_;
    }
    phase_ = phase::trailer;
    expected_trailer_ = 0b011;
    count_ = 0;
    bits_ = 0;
}

// Only the timing is judged; the caller still gets the bit from driven_bit, however early it
// reads.
void sim_decoder::sampled(std::uint64_t now) {
    if (phase_ == phase::data_out)
        check(last_fall_, now, bit_time_ns, "data read");
}

int sim_decoder::driven_bit() const {
    if (phase_ != phase::data_out)
        return -1;
    return shift_[static_cast<std::size_t>(out_index_)];
}

void sim_decoder::command_bit(bool bit) {
    bits_ = static_cast<std::uint8_t>((bits_ << 1) | (bit ? 1 : 0));
    if (++count_ < 3)
        return;
    // Array numbers 1 to 3 become indexes 0 to 2. Bits 1,1,0 give 6: a read, since bit 2 is set,
    // of index 1.
    array_ = (bits_ & 3) - 1;
    if (array_ < 0) {
        abort("array number 0");
        return;
    }
    pulses_ok_ = true;
    phase_ = (bits_ & 4) ? phase::turnaround_low : phase::first_pulse;
}

void sim_decoder::trailer_bit(bool bit) {
    bits_ = static_cast<std::uint8_t>((bits_ << 1) | (bit ? 1 : 0));
    if (++count_ < 3)
        return;
    // A read must close with 1,1,1 and a write with 0,1,1. Either way the chip returns to idle,
    // ready for the next start.
    if (bits_ != expected_trailer_) {
        char text[32];
        std::snprintf(text, sizeof text, "trailer %d,%d,%d", (bits_ >> 2) & 1, (bits_ >> 1) & 1,
                      bits_ & 1);
        violations_.emplace_back(text);
    }
    phase_ = phase::idle;
}

}  // namespace pgm
