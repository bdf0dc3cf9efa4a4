// How the programming interface is wired to the PC's parallel port, as register bits: one table
// shared by the driver, the simulated pager and the trace, so the three cannot disagree.
#pragma once

#include <cstdint>

namespace pgm::wiring {

// Data register (0x378): every line of both chips but p16.
inline constexpr std::uint8_t reset = 0x01;        // D0: 0 while the programmer owns the pager
inline constexpr std::uint8_t scl = 0x02;          // D1: two-wire clock
inline constexpr std::uint8_t sda = 0x04;          // D2: two-wire data out, 1 = released
inline constexpr std::uint8_t clock = 0x08;        // D3: decoder serial clock
inline constexpr std::uint8_t data_enable = 0x10;  // D4: 0 while the decoder sends
inline constexpr std::uint8_t write_data = 0x20;   // D5: serial data towards the decoder
inline constexpr std::uint8_t mhz_enable = 0x40;   // D6: decoder programming pulse
inline constexpr std::uint8_t p09 = 0x80;          // D7: decoder reset, 0 = held in reset

// Control register (0x37A), as written.
inline constexpr std::uint8_t p16 = 0x04;

// Status register (0x379), as the register reads it (the port inverts pin 11 into bit 7).
inline constexpr std::uint8_t supply = 0x20;       // pager supply present
inline constexpr std::uint8_t sda_in = 0x40;       // two-wire data as seen on the bus
inline constexpr std::uint8_t data_in = 0x80;      // serial data from the decoder

}  // namespace pgm::wiring
