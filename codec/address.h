// Pager addresses: the seven digit characters the operator types, the 21-bit value the decoder
// holds (high 18 bits the address proper, low 3 bits the frame), and which values are usable.
#pragma once

#include <cstdint>

#include "model/array_map.h"

namespace pgm {

// The value of 7 address characters, most significant first; each character adds its low four bits.
std::uint32_t asc_to_int(const char* want_to_int);

// Writes the 7 low decimal digits of the value, with leading zeros; the NUL after them is left.
void int_to_asc(std::uint32_t want_to_asc, char* change_asc);

// Valid addresses leave out four whole frame blocks: 0..7, the idle and the sync codeword's
// blocks, and the top block.
[[nodiscard]] bool valid_address(std::uint32_t v);

// The value as the decoder holds it: address bits 20..3 into `bits`, bits 0..2 into `frame`,
// each byte 0 or 1.
void split_address(std::uint32_t v, std::uint8_t* bits, std::uint8_t* frame);
// The value back; a byte other than 0 stands for 1, as the decoder chip reads it.
[[nodiscard]] std::uint32_t joined_address(const std::uint8_t* bits, const std::uint8_t* frame);

// 1 when the 18 one-bit bytes of two encoded addresses are equal.
[[nodiscard]] std::uint8_t compadr(const std::uint8_t* adr1, const std::uint8_t* adr2);

}  // namespace pgm
