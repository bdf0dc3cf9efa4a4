// Address arithmetic shared by the pages, the editors and the image codec.
#include "codec/address.h"

namespace pgm {

// Converts pager addresses between seven-character text, a number and arrays of one byte per bit.
// asc_to_int and int_to_asc handle the text, split_address and joined_address the bits; both pairs
// round-trip any 21-bit value. No conversion calls valid_address.
std::uint32_t asc_to_int(const char* want_to_int) {
    std::uint32_t v = 0;
    for (int k = 0; k < 7; ++k) v = v * 10 + (static_cast<std::uint8_t>(want_to_int[k]) & 0x0F);
    return v;
}

void int_to_asc(std::uint32_t want_to_asc, char* change_asc) {
    for (int k = 6; k >= 0; --k) {
        change_asc[k] = static_cast<char>('0' + want_to_asc % 10);
        want_to_asc /= 10;
    }
}

bool valid_address(std::uint32_t v) {
    return (v >= 8 && v <= 2007663) || (v >= 2007672 && v <= 2045055) || (v >= 2045064 && v <= 2097143);
}

// The two arrays run in opposite orders: frame[0] is bit 0, while bits[0] is bit 20 and bits[17]
// is bit 3. The value 9 therefore sets frame[0] and bits[17].
void split_address(std::uint32_t v, std::uint8_t* bits, std::uint8_t* frame) {
    for (int i = 0; i < frame_bits; ++i) frame[i] = (v >> i) & 1;
    for (int k = 0; k < address_bits; ++k) bits[k] = (v >> (20 - k)) & 1;
}

std::uint32_t joined_address(const std::uint8_t* bits, const std::uint8_t* frame) {
    std::uint32_t v = 0;
    for (int i = 0; i < frame_bits; ++i)
        if (frame[i] != 0) v |= 1U << i;
    for (int k = 0; k < address_bits; ++k)
        if (bits[k] != 0) v |= 1U << (20 - k);
    return v;
}

std::uint8_t compadr(const std::uint8_t* adr1, const std::uint8_t* adr2) {
    for (int k = 0; k < address_bits; ++k)
        if (adr1[k] != adr2[k]) return 0;
    return 1;
}

}  // namespace pgm
