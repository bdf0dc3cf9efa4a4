// The character conversions of the pager image: hex-digit pairs to bytes and back, and decimal
// digit texts to numbers. Pure functions.
#pragma once

#include <array>
#include <cstdint>

namespace pgm {

// The byte that two hex digit characters encode, the first giving the high four bits.
// Characters other than "0".."9", "A".."F", "a".."f" count as 0.
[[nodiscard]] std::uint8_t c2_to_b8(const char* c);

// The hex digit character of the high four bits (horl == 'H') or the low four bits of a byte.
char b4_to_c1(std::uint8_t data4bit, char horl);

// The value of `digitno` decimal digit characters: 2 digits, or 3 for any other count. Each
// character contributes its low four bits, as the pager's own firmware reads them.
std::uint16_t dpda_subadr(const char* data3char, std::uint8_t digitno);

// A mail drop's length as its two digit characters; 100..127 give ":", ";", "<" as the tens digit.
[[nodiscard]] std::array<char, 2> length_digits(unsigned v);

}  // namespace pgm
