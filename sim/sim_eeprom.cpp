// The 24C01 model, one function per bus event. Limits are the standard-mode two-wire figures a
// 24C01 asks for at 5 V. A phase shorter than its limit is recorded and costs a bit, as a real
// part would misread it; a stop that comes too soon is not seen, so its page is not programmed.

#include "sim/sim_eeprom.h"

#include <cstdio>

namespace pgm {

namespace {

constexpr std::uint64_t t_high_ns = 4000;
constexpr std::uint64_t t_low_ns = 4700;
constexpr std::uint64_t t_su_dat_ns = 250;
constexpr std::uint64_t t_hd_sta_ns = 4000;
constexpr std::uint64_t t_su_sta_ns = 4700;
constexpr std::uint64_t t_su_sto_ns = 4000;
constexpr std::uint64_t t_buf_ns = 4700;

}  // namespace

bool sim_eeprom::check(std::uint64_t since, std::uint64_t now, std::uint64_t min_ns,
                       const char* what) {
    if (since == never)
        return true;
    // The edges at both ends eat into the phase: the chip sees it from one threshold to the next.
    const std::uint64_t took = now - since;
    const std::uint64_t seen = took > timing_.edge_ns ? took - timing_.edge_ns : 0;
    if (seen >= min_ns)
        return true;
    char text[64];
    std::snprintf(text, sizeof text, "%s %.2f us", what, static_cast<double>(seen) / 1000.0);
    violations_.emplace_back(text);
    wrong_bit_ = true;
    return false;
}

void sim_eeprom::start(std::uint64_t now) {
    wrong_bit_ = false;  // whatever went wrong before belongs to the transfer that ended
    check(last_rise_, now, t_su_sta_ns, "start setup");
    check(last_stop_, now, t_buf_ns, "bus free");
    // A repeated start abandons a page write that has had no stop: nothing is programmed.
    page_mask_ = 0;
    started_busy_ = now < busy_until_;
    refused_ = nullptr;
    refused_rise_ = false;
    phase_ = phase::device_address;
    clocks_ = 0;
    shift_ = 0;
    drive_low_ = false;
    last_start_ = now;
}

void sim_eeprom::stop(std::uint64_t now) {
    const bool seen = check(last_rise_, now, t_su_sto_ns, "stop setup");
    if (seen && phase_ == phase::write_data && page_mask_ != 0 && !write_protect_) {
        for (int i = 0; i < 8; ++i)
            if (page_mask_ & (1u << i))
                mem_[page_base_ + i] = page_[i];
        ++changes_;
        busy_until_ = now + timing_.write_cycle_ns;
    }
    page_mask_ = 0;
    phase_ = phase::idle;
    drive_low_ = false;
    wrong_bit_ = false;
    last_stop_ = now;
}

void sim_eeprom::data_change(std::uint64_t now) { last_data_ = now; }

void sim_eeprom::clock_rise(bool sda, std::uint64_t now) {
    check(last_fall_, now, t_low_ns, "scl low");
    check(last_data_, now, t_su_dat_ns, "sda setup");
    last_rise_ = now;
    if (phase_ == phase::idle) {
        refused_rise_ = refused_ != nullptr;
        return;
    }
    ++clocks_;
    if (wrong_bit_ && (phase_ == phase::read_data ? clocks_ == 9 : clocks_ <= 8)) {
        sda = !sda;
        wrong_bit_ = false;
    }
    if (phase_ == phase::read_data) {
        if (clocks_ == 9)
            master_ack_ = !sda;
        return;
    }
    if (clocks_ <= 8)
        shift_ = static_cast<std::uint8_t>((shift_ << 1) | (sda ? 1 : 0));
    if (clocks_ == 8)
        byte_received(shift_);
}

void sim_eeprom::clock_fall(std::uint64_t now) {
    check(last_rise_, now, t_high_ns, "scl high");
    if (last_start_ != never) {
        check(last_start_, now, t_hd_sta_ns, "start hold");
        last_start_ = never;
    }
    last_fall_ = now;
    if (phase_ == phase::idle) {
        // A whole clock after the refusal: the master clocks on instead of polling. (Releasing
        // sda after a refused write address is itself a stop, and a poll's own stop or repeated
        // start leaves scl high.)
        if (refused_rise_) {
            violations_.emplace_back(refused_);
            refused_ = nullptr;
            refused_rise_ = false;
        }
        return;
    }
    if (phase_ == phase::read_data) {
        // Each bit goes out on the falling edge before the clock that takes it.
        if (clocks_ < 8) {
            drive_low_ = !((out_ >> (7 - clocks_)) & 1) != wrong_bit_;
            wrong_bit_ = false;
        } else if (clocks_ == 8) {
            drive_low_ = false;  // the master's acknowledge slot
        } else {
            clocks_ = 0;
            if (master_ack_)
                send_next_byte();
            else
                phase_ = phase::idle;  // no acknowledge: wait for the stop
        }
        return;
    }
    if (clocks_ == 8) {
        drive_low_ = ack_;
    } else if (clocks_ == 9) {
        drive_low_ = false;
        clocks_ = 0;
        shift_ = 0;
        phase_ = next_;
        if (phase_ == phase::read_data)
            send_next_byte();
    }
}

void sim_eeprom::deselect() {
    phase_ = phase::idle;
    drive_low_ = false;
    page_mask_ = 0;
    refused_ = nullptr;
    refused_rise_ = false;
    wrong_bit_ = false;
    last_rise_ = last_fall_ = last_data_ = last_start_ = last_stop_ = never;
}

void sim_eeprom::byte_received(std::uint8_t b) {
    if (acks_left_ == 0) {  // fallen silent: takes nothing, so a page in progress is lost
        ack_ = false;
        next_ = phase::idle;
        return;
    }
    switch (phase_) {
    case phase::device_address:
        // Device code 1010 and block 0 only; the other blocks belong to chips that are not there.
        if ((b & 0xFE) != 0xA0) {
            ack_ = false;
            next_ = phase::idle;
        } else if (started_busy_) {
            // Busy programming: no acknowledge. That alone is what polling waits for.
            refused_ = (b & 1) ? "read during write cycle" : "write during write cycle";
            ack_ = false;
            next_ = phase::idle;
        } else {
            ack_ = true;
            next_ = (b & 1) ? phase::read_data : phase::word_address;
        }
        break;
    case phase::word_address:
        address_ = b;
        page_base_ = static_cast<std::uint8_t>(b & 0xF8);
        page_mask_ = 0;
        ack_ = true;
        next_ = phase::write_data;
        break;
    case phase::write_data: {
        // Inside one page the counter rolls over: a ninth byte overwrites the first.
        const int slot = address_ & 7;
        page_[slot] = b;
        page_mask_ = static_cast<std::uint8_t>(page_mask_ | (1u << slot));
        address_ = static_cast<std::uint8_t>(page_base_ | ((address_ + 1) & 7));
        ack_ = true;
        next_ = phase::write_data;
        break;
    }
    case phase::idle:
    case phase::read_data:
        break;
    }
    if (ack_ && acks_left_ > 0) --acks_left_;
}

void sim_eeprom::send_next_byte() {
    // Sequential reads run through the whole array and wrap from 255 to 0.
    out_ = mem_[address_];
    if (address_ == flip_byte_) out_ ^= 1;
    address_ = static_cast<std::uint8_t>(address_ + 1);
    drive_low_ = !(out_ & 0x80);
    phase_ = phase::read_data;
}

}  // namespace pgm
