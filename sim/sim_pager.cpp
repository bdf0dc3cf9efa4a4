// Turns register writes into the line edges each chip sees, and composes the status register
// from what the bus and the chips drive. Time comes only from the clock in use.

#include "sim/sim_pager.h"

#include "model/array_map.h"
#include "port/interface_lines.h"

namespace pgm {

namespace {

bool rose(std::uint8_t old, std::uint8_t now, std::uint8_t mask) {
    return !(old & mask) && (now & mask);
}
bool fell(std::uint8_t old, std::uint8_t now, std::uint8_t mask) {
    return (old & mask) && !(now & mask);
}

}  // namespace

sim_pager::sim_pager(clock& c, sim_faults f)
    : clk_(c),
      faults_(f),
      eeprom_chip_(eeprom, violations, changes, f.eeprom_write_protect, f.eeprom_flip_byte, f.eeprom_acks,
                   f.eeprom_timing),
      decoder_chip_(decoder_arrays, violations, changes, f.decoder_flip_array, f.decoder_flip_bit) {
    eeprom.fill(0xFF);
    // A fresh decoder holds the bits the chip sets itself, so a blank pager's arrays never read as
    // one level throughout, as those of a decoder that does not answer do.
    for (int bit : array_map::set_by_default) decoder_arrays[2][static_cast<std::size_t>(bit)] = 1;
    decoder_chip_.p09_fall(clk_.now_ns());  // p09 starts low: the decoder is held from power-up
}

bool sim_pager::supplied() const {
    return !faults_.no_supply && (faults_.supply_lost_at_change == 0 || changes < faults_.supply_lost_at_change);
}

bool sim_pager::eeprom_listens() const {
    // The pager's own controller has the bus unless reset is 0.
    return supplied() && !faults_.eeprom_absent && !(data_ & mask_of(line_id::reset));
}

bool sim_pager::decoder_works() const { return supplied() && !faults_.decoder_absent; }

bool sim_pager::bus_sda() const {
    // Open drain: either side pulling low wins.
    return (data_ & mask_of(line_id::sda)) && !eeprom_chip_.pulls_sda_low();
}

void sim_pager::write_data(std::uint8_t v) {
    const std::uint8_t old = data_;
    const std::uint64_t now = clk_.now_ns();
    data_ = v;
    if (decoder_works())
        decoder_lines(old, v, now);
    if (!eeprom_listens()) {
        eeprom_chip_.deselect();
        return;
    }
    if (old & mask_of(line_id::reset))
        return;  // just selected: the chip starts idle and takes the levels as they are
    bus_lines(old, v, now);
}

void sim_pager::decoder_lines(std::uint8_t old, std::uint8_t v, std::uint64_t now) {
    // The order a single write of several lines is taken in: reset, pulse, then data before clock.
    const bool clock_was = old & mask_of(line_id::clock);
    if (fell(old, v, mask_of(line_id::p09))) decoder_chip_.p09_fall(now);
    if (rose(old, v, mask_of(line_id::p09))) decoder_chip_.p09_rise(now);
    if (rose(old, v, mask_of(line_id::mhz_enable)))
        decoder_chip_.pulse_begin(clock_was, v & mask_of(line_id::write_data), now);
    if (fell(old, v, mask_of(line_id::mhz_enable))) decoder_chip_.pulse_end(now);
    if (fell(old, v, mask_of(line_id::data_enable)) && clock_was) decoder_chip_.turnaround();
    if ((old ^ v) & mask_of(line_id::write_data)) {
        if (clock_was && fell(old, v, mask_of(line_id::write_data)))
            decoder_chip_.start(now);
        else
            decoder_chip_.data_change(now);
    }
    if (rose(old, v, mask_of(line_id::clock))) decoder_chip_.clock_rise(v & mask_of(line_id::write_data), now);
    if (fell(old, v, mask_of(line_id::clock))) decoder_chip_.clock_fall(now);
}

void sim_pager::bus_lines(std::uint8_t old, std::uint8_t v, std::uint64_t now) {
    const bool scl_moved = (old ^ v) & mask_of(line_id::scl);
    const bool sda_moved = (old ^ v) & mask_of(line_id::sda);
    if (scl_moved && sda_moved)
        violations.emplace_back("scl and sda moved together");
    // The bus level before this write: the old master level against the chip's present drive.
    const bool level_before = (old & mask_of(line_id::sda)) && !eeprom_chip_.pulls_sda_low();
    if (scl_moved) {
        if (v & mask_of(line_id::scl))
            eeprom_chip_.clock_rise(level_before, now);
        else
            eeprom_chip_.clock_fall(now);
    }
    if (!sda_moved)
        return;
    const bool level_after = (v & mask_of(line_id::sda)) && !eeprom_chip_.pulls_sda_low();
    if (level_after == level_before)
        return;  // the chip holds the line low: the master's release changes nothing
    if (!(v & mask_of(line_id::scl)))
        eeprom_chip_.data_change(now);
    else if (level_after)
        eeprom_chip_.stop(now);
    else
        eeprom_chip_.start(now);
}

std::uint8_t sim_pager::probe_status() {
    std::uint8_t s = 0;
    if (supplied()) s |= mask_of(line_id::supply);
    if (bus_sda()) s |= mask_of(line_id::sda_in);
    // The interface passes the decoder's bit to the port only while data_enable is 0; an
    // undriven line reads 0.
    if (decoder_works() && !(data_ & mask_of(line_id::data_enable)) && decoder_chip_.driven_bit() == 1)
        s |= mask_of(line_id::data_in);
    return s;
}

std::uint8_t sim_pager::read_status() {
    if (decoder_works() && !(data_ & mask_of(line_id::data_enable)))
        decoder_chip_.sampled(clk_.now_ns());
    return probe_status();
}

}  // namespace pgm
