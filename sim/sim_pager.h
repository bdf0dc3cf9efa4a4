// A pager in its programming interface, simulated: a port backend whose EEPROM and decoder react
// to the line changes as the chips would, so the driver cannot tell it from the hardware.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/pager_config.h"
#include "port/bus_probe.h"
#include "os/clock.h"
#include "port/port.h"
#include "sim/sim_decoder.h"
#include "sim/sim_eeprom.h"

namespace pgm {

struct sim_faults {
    bool no_supply = false;             // status bit 5 reads 0 and neither chip answers
    bool eeprom_absent = false;         // nothing answers on the two-wire bus
    bool eeprom_write_protect = false;  // acknowledges every byte, stores none
    bool decoder_absent = false;        // the decoder never drives its data line
    // Faults that show only in a transfer, for the fault-injection tests.
    int eeprom_flip_byte = -1;          // this address reads back with bit 0 inverted
    int decoder_flip_array = -1;        // this array (0..2) reads back with one bit inverted,
    int decoder_flip_bit = 0;           // this one (0..37)
    int eeprom_acks = -1;               // bytes the EEPROM acknowledges before it falls silent
    std::uint32_t supply_lost_at_change = 0;  // the supply goes once `changes` reaches it; 0 never
    // Not faults but the EEPROM's own pace: its write cycle, and how slow the bus edges are.
    sim_eeprom_timing eeprom_timing{};
};

class sim_pager final : public port, public bus_probe {
public:
    explicit sim_pager(clock& c, sim_faults f = {});
    sim_pager(const sim_pager&) = delete;  // the chips hold references into the stores
    sim_pager& operator=(const sim_pager&) = delete;

    // The pager's stores; tests and the store file fill and inspect them directly.
    image eeprom;                               // blank: all 0xFF
    std::array<pcf_array, 3> decoder_arrays{};
    // What a real chip would not have accepted, in the order it happened.
    std::vector<std::string> violations;
    // Counts every page or array the chips programmed: a caller compares it before and after a
    // transfer to know whether the stores need saving.
    std::uint32_t changes = 0;

    std::uint8_t read_data() override { return data_; }
    void write_data(std::uint8_t v) override;
    std::uint8_t read_status() override;
    std::uint8_t read_control() override { return control_; }
    void write_control(std::uint8_t v) override { control_ = v; }
    std::uint8_t probe_status() override;

private:
    bool supplied() const;
    bool eeprom_listens() const;
    bool decoder_works() const;
    void decoder_lines(std::uint8_t old, std::uint8_t now_data, std::uint64_t now);
    void bus_lines(std::uint8_t old, std::uint8_t now_data, std::uint64_t now);
    bool bus_sda() const;

    clock& clk_;
    sim_faults faults_;
    // Latches as a PC port has them; the pager's lines all start low.
    std::uint8_t data_ = 0;
    std::uint8_t control_ = 0;
    sim_eeprom eeprom_chip_;
    sim_decoder decoder_chip_;
};

}  // namespace pgm
