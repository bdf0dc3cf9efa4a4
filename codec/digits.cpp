// Hex pairs and decimal digit texts as the image layout has them.
#include "codec/digits.h"

namespace pgm {

namespace {
std::uint8_t nibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c & 0x0F);
    // The offsets put the letters right after 9: 'A' is 0x41, so 0x41 - 0x37 is 10 and 'F' gives
    // 15; 0x57 does the same for lower case.
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 0x37);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 0x57);
    return 0;
}
}  // namespace

std::uint8_t c2_to_b8(const char* c) { return static_cast<std::uint8_t>(nibble(c[0]) << 4 | nibble(c[1])); }

char b4_to_c1(std::uint8_t data4bit, char horl) {
    unsigned n = horl == 'H' ? data4bit >> 4 : data4bit & 0x0F;
    return static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10);
}

std::uint16_t dpda_subadr(const char* data3char, std::uint8_t digitno) {
    std::uint16_t weight = digitno == 2 ? 10 : 100;
    std::uint8_t count = digitno == 2 ? 2 : 3;
    std::uint16_t sum = 0;
    for (std::uint8_t i = 0; i < count; ++i) {
        // For "125" and three digits the sum runs 100, 120, 125 while the weight falls 100, 10, 1.
        // The mask turns '5' (0x35) into 5 without testing that the character is a digit.
        sum = static_cast<std::uint16_t>(sum + (data3char[i] & 0x0F) * weight);
        weight = static_cast<std::uint16_t>(weight / 10);
    }
    return sum;
}

std::array<char, 2> length_digits(unsigned v) {
    return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

}  // namespace pgm
