// Which bits of the decoder's three arrays hold each address and option, named once for the
// encoder, the decoder, the field map and the import. The layout is the same in every program.
#pragma once

#include "model/pager_config.h"

namespace pgm {

// An address is held one bit per byte: its 18 high bits (value bits 20..3, most significant
// first) and, apart from them, its 3 frame bits (value bits 0..2, least significant first).
inline constexpr int address_bits = 18;
inline constexpr int frame_bits = 3;

namespace array_map {

// One address's bits: arrays 1 and 2 hold a pair of addresses each, and each pair shares one
// frame field in array 3.
struct address_at {
    int array;  // 1 or 2
    int off;    // the switched-off flag: 1 when the address is INACTIVE
    int first;  // the first of the 18 address bits
    int frame;  // the first of the pair's 3 frame bits, in array 3
};
inline constexpr address_at addresses[4] = {
    {.array = 1, .off = 0, .first = 1, .frame = 0},
    {.array = 1, .off = 19, .first = 20, .frame = 0},
    {.array = 2, .off = 0, .first = 1, .frame = 3},
    {.array = 2, .off = 19, .first = 20, .frame = 3},
};
static_assert(addresses[1].first + address_bits == pcf_array_bits, "a pair fills its array");

// Array 3's options.
inline constexpr int baudrate = 7;        // 0: 512 bps, 1: 1200 bps
inline constexpr int recestime_high = 9;  // the receive-time code, 2 at 512 bps and 3 at 1200 bps
inline constexpr int recestime_low = 10;

// Array 3's bits of no field. The defaults set 6, 8 and 37 and clear 11..19 and 21..36 (a save
// writes them after the encoder); the encoder clears 17 and 20 and carries 23 and 25..35 over from
// the pager's last read, so a write keeps those where a save does not.
struct bit_range {
    int first, last;
};
inline constexpr int set_by_default[] = {6, 8, 37};
inline constexpr bit_range cleared_by_default[] = {{.first = 11, .last = 19}, {.first = 21, .last = 36}};
inline constexpr int cleared_by_encoder[] = {17, 20};
inline constexpr bit_range carried_over[] = {{.first = 23, .last = 23}, {.first = 25, .last = 35}};

}  // namespace array_map

}  // namespace pgm
