// The simulated pager's 24C01: a two-wire slave with 256 bytes, 8-byte pages and a 5 ms write
// cycle, fed the bus events that sim_pager sees. It checks the bus timing a real part needs, and
// like a real part it misreads a transfer whose phases are too short.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pgm {

// How the part and its wiring behave in time.
struct sim_eeprom_timing {
    std::uint64_t write_cycle_ns = 5'000'000;  // tWR: no acknowledge while a page is programmed
    // How long every scl and sda edge takes to get from one level to the other on the way to the
    // chip (a long cable, weak pull-ups): it comes off every phase the chip sees.
    std::uint64_t edge_ns = 0;
};

class sim_eeprom {
public:
    // flip_byte: an address whose bit 0 reads back inverted; acks: bytes acknowledged before
    // the chip falls silent for good (-1 and -1: neither fault).
    sim_eeprom(std::array<std::uint8_t, 256>& memory, std::vector<std::string>& violations,
               std::uint32_t& changes, bool write_protect, int flip_byte = -1, int acks = -1,
               sim_eeprom_timing timing = {})
        : mem_(memory), violations_(violations), changes_(changes), write_protect_(write_protect),
          flip_byte_(flip_byte), acks_left_(acks), timing_(timing) {}

    // Bus events; `sda` is the bus level when scl rose.
    void start(std::uint64_t now);
    void stop(std::uint64_t now);
    void data_change(std::uint64_t now);  // sda moved while scl was low
    void clock_rise(bool sda, std::uint64_t now);
    void clock_fall(std::uint64_t now);
    // Not listening any more (reset high or no supply): lets go of sda and forgets the transfer.
    // The internal write cycle runs on.
    void deselect();

    bool pulls_sda_low() const { return drive_low_; }

private:
    enum class phase : std::uint8_t { idle, device_address, word_address, write_data, read_data };

    void byte_received(std::uint8_t b);
    void send_next_byte();
    // Records a phase shorter than min_ns and makes the chip take its next bit wrong; false then.
    bool check(std::uint64_t since, std::uint64_t now, std::uint64_t min_ns, const char* what);

    std::array<std::uint8_t, 256>& mem_;
    std::vector<std::string>& violations_;
    std::uint32_t& changes_;
    bool write_protect_;
    int flip_byte_;
    int acks_left_;
    sim_eeprom_timing timing_;

    phase phase_ = phase::idle;
    phase next_ = phase::idle;   // taken on the ninth falling edge
    int clocks_ = 0;             // rising edges in the current byte, 1..9
    std::uint8_t shift_ = 0;
    bool ack_ = false;           // acknowledge the byte just received
    bool master_ack_ = false;    // the master acknowledged the byte just sent
    bool drive_low_ = false;
    bool started_busy_ = false;  // this transaction began inside the write cycle
    // Set when the address was refused inside the write cycle: what a master that clocks on
    // regardless is doing. Polling for the acknowledge stops or restarts instead.
    const char* refused_ = nullptr;
    bool refused_rise_ = false;  // scl rose after the refusal, outside any transaction
    bool wrong_bit_ = false;     // a phase was too short: the next bit is taken (or sent) wrong
    std::uint8_t address_ = 0;   // the chip's word address counter
    std::uint8_t out_ = 0;       // the byte being sent

    // Page buffer: bytes received since the word address, programmed at the stop.
    std::array<std::uint8_t, 8> page_{};
    std::uint8_t page_mask_ = 0;
    std::uint8_t page_base_ = 0;
    std::uint64_t busy_until_ = 0;

    static constexpr std::uint64_t never = ~std::uint64_t{0};
    std::uint64_t last_rise_ = never, last_fall_ = never, last_data_ = never, last_start_ = never,
                  last_stop_ = never;
};

}  // namespace pgm
