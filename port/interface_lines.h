// The lines of the programming interface, one row each: where a line sits in the PC's parallel
// port, its level in the idle pattern and its DB-25 pin. The line operations, the port test, the
// VCD trace and the simulated pager all read this one table, so they cannot disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pgm {

// The three registers of the parallel port (base 0x378): data +0, status +1, control +2.
enum class reg : std::uint8_t { data, status, control };

// In the order of the table below; the trace's wires follow it.
enum class line_id : std::uint8_t {
    reset, scl, sda, clock, data_enable, write_data, mhz_enable, p09,  // data register D0..D7
    p16,                                                               // control register
    sda_in, data_in, supply,                                           // status register
};

struct interface_line {
    std::string_view name;
    line_id id;
    reg r;
    std::uint8_t mask;  // the line's bit in its register, as the register is read or written
    bool inverted;      // the PC's port inverts the pin into the register bit
    bool idle;          // an output's level in the idle pattern; an input is not ours and says 0
    int db25_pin;
};

// Register values are the PC's: status bit 7 is BUSY (pin 11) as the register reads it, inverted.
inline constexpr interface_line interface_lines[] = {
    {.name = "reset", .id = line_id::reset, .r = reg::data, .mask = 0x01, .inverted = false, .idle = true, .db25_pin = 2},
    {.name = "scl", .id = line_id::scl, .r = reg::data, .mask = 0x02, .inverted = false, .idle = true, .db25_pin = 3},
    {.name = "sda", .id = line_id::sda, .r = reg::data, .mask = 0x04, .inverted = false, .idle = true, .db25_pin = 4},
    {.name = "clock", .id = line_id::clock, .r = reg::data, .mask = 0x08, .inverted = false, .idle = false, .db25_pin = 5},
    {.name = "data_enable", .id = line_id::data_enable, .r = reg::data, .mask = 0x10, .inverted = false, .idle = true, .db25_pin = 6},
    {.name = "write_data", .id = line_id::write_data, .r = reg::data, .mask = 0x20, .inverted = false, .idle = true, .db25_pin = 7},
    {.name = "mhz_enable", .id = line_id::mhz_enable, .r = reg::data, .mask = 0x40, .inverted = false, .idle = false, .db25_pin = 8},
    {.name = "p09", .id = line_id::p09, .r = reg::data, .mask = 0x80, .inverted = false, .idle = true, .db25_pin = 9},
    // nInit: the one control line the port does not invert.
    {.name = "p16", .id = line_id::p16, .r = reg::control, .mask = 0x04, .inverted = false, .idle = false, .db25_pin = 16},
    // nAck, BUSY and PaperOut.
    {.name = "sda_in", .id = line_id::sda_in, .r = reg::status, .mask = 0x40, .inverted = false, .idle = false, .db25_pin = 10},
    {.name = "data_in", .id = line_id::data_in, .r = reg::status, .mask = 0x80, .inverted = true, .idle = false, .db25_pin = 11},
    {.name = "supply", .id = line_id::supply, .r = reg::status, .mask = 0x20, .inverted = false, .idle = false, .db25_pin = 12},
};

inline constexpr std::size_t interface_line_count = std::size(interface_lines);

constexpr const interface_line& line_of(line_id id) { return interface_lines[static_cast<std::size_t>(id)]; }
constexpr std::uint8_t mask_of(line_id id) { return line_of(id).mask; }
// Only the status register is read from outside; the other two are ours to write.
constexpr bool is_output(const interface_line& l) { return l.r != reg::status; }

namespace detail {
constexpr bool rows_in_id_order() {
    for (std::size_t i = 0; i < interface_line_count; ++i)
        if (static_cast<std::size_t>(interface_lines[i].id) != i) return false;
    return true;
}
constexpr bool one_line_per_bit() {
    for (const interface_line& a : interface_lines)
        for (const interface_line& b : interface_lines)
            if (&a != &b && a.r == b.r && (a.mask & b.mask) != 0) return false;
    return true;
}
}  // namespace detail
static_assert(detail::rows_in_id_order(), "line_of indexes the table by line_id");
static_assert(detail::one_line_per_bit(), "two lines on one register bit");

}  // namespace pgm
