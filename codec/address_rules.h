// The automatic address changes: keypad steps and partner frames (kaprog, mprog), and the fixed
// public base (kaprog01). Arithmetic only; the callers redraw what changed.
#pragma once

#include <cstdint>

#include "model/pager_config.h"

namespace pgm {

struct address_rules_state {
    std::uint32_t temp_addr_valu = 0;
    std::uint8_t temp_frame = 0;
    std::int16_t current_frame = 0;
    // The fixed public base, taken by get_init_frame.
    std::uint16_t frame0 = 0;
    std::uint16_t jump_frame1 = 0, jump_frame2 = 0, jump_frame3 = 0;
    chars<8> fix_pub_addr1{}, fix_pub_addr2{}, fix_pub_addr3{};
    bool base_taken = false;
};

// 1 when the owner of mail drop `submode` (address 2 + submode / 4) is PUBLIC and ACTIVE.
[[nodiscard]] std::uint8_t det_pubadr(const PagerConfig& c, std::uint8_t submode);

// Partner rules: steps address `addrno` by `delta`; its partner (addrno ^ 1) takes the new frame,
// or with `autoinc` and a PRIVATE partner steps by delta too. False, and nothing changed, when
// the new value would leave 8..2097151.
bool partner_step(PagerConfig& c, address_rules_state& s, std::uint8_t addrno, std::int16_t delta, bool autoinc);

// Partner rules: address 2 takes the frame of address 1, keeping its own high bits.
void partner_pub(PagerConfig& c, address_rules_state& s);

// Fixed base: remembers addresses 2..4 and the frames of all four as the base.
void get_init_frame(const PagerConfig& c, address_rules_state& s);

// Fixed base: the public addresses follow the frame shift of address 1 since the base was taken
// (addresses 3 and 4 only with wri_format 1).
void fixed_base_pub(PagerConfig& c, address_rules_state& s);

// Fixed base, after a verified write: every public address moves on by one inside its block of
// eight, address 1 by one. Returns the number of addresses changed (2 or 4), from address 1 on.
std::uint8_t fixed_base_step(PagerConfig& c, address_rules_state& s);

}  // namespace pgm
