// Both generations of the address rules. Values are 32-bit as the pager's address arithmetic
// has them; a value that leaves 7 digits keeps its 7 low digits, as int_to_asc does.
#include "codec/address_rules.h"

#include "codec/address.h"

namespace pgm {

// Changes addresses that are kept as digit text: each rule reads a number with asc_to_int, does
// its arithmetic and writes the digits back with int_to_asc. The partner rules work from the
// current texts alone. The fixed-base rules need get_init_frame first, because fixed_base_pub and
// fixed_base_step both read the base it leaves in address_rules_state.
std::uint8_t det_pubadr(const PagerConfig& c, std::uint8_t submode) {
    const Structaddr& owner = c.address[(1 + submode / 4) & 3];
    return owner.msgtype == 1 && owner.pnenable == 1 ? 1 : 0;
}

bool partner_step(PagerConfig& c, address_rules_state& s, std::uint8_t addrno, std::int16_t delta, bool autoinc) {
    addrno &= 3;
    std::int64_t v = static_cast<std::int64_t>(asc_to_int(c.address[addrno].pn.data())) + delta;
    // The sum is signed and 64 bits wide, so a step below zero is caught here, before the state or
    // either text is touched.
    if (v < 8 || v > 0x1FFFFF) return false;
    s.temp_addr_valu = static_cast<std::uint32_t>(v);
    int_to_asc(s.temp_addr_valu, c.address[addrno].pn.data());
    s.current_frame = static_cast<std::int16_t>(v % 8);
    Structaddr& partner = c.address[addrno ^ 1];
    std::uint32_t w = asc_to_int(partner.pn.data());
    // Delta is sign-extended, so adding it unsigned also steps down. In the other branch only the
    // frame is copied: stepping 1000 to 1001 gives frame 1, and a partner at 2000 becomes 2001.
    if (autoinc && partner.msgtype == 0)
        w += static_cast<std::uint32_t>(static_cast<std::int32_t>(delta));
    else
        w = (w & 0x1FFFF8) + static_cast<std::uint32_t>(s.current_frame);
    int_to_asc(w, partner.pn.data());
    return true;
}

void partner_pub(PagerConfig& c, address_rules_state& s) {
    s.current_frame = static_cast<std::int16_t>(asc_to_int(c.address[0].pn.data()) % 8);
    std::uint32_t w = asc_to_int(c.address[1].pn.data());
    w = (w & ~7U) + static_cast<std::uint32_t>(s.current_frame);
    int_to_asc(w, c.address[1].pn.data());
}

void get_init_frame(const PagerConfig& c, address_rules_state& s) {
    s.frame0 = static_cast<std::uint16_t>(asc_to_int(c.address[0].pn.data()) % 8);
    std::uint16_t* jump[] = {&s.jump_frame1, &s.jump_frame2, &s.jump_frame3};
    chars<8>* base[] = {&s.fix_pub_addr1, &s.fix_pub_addr2, &s.fix_pub_addr3};
    for (int n = 1; n <= 3; ++n) {
        std::uint32_t v = asc_to_int(c.address[n].pn.data());
        *jump[n - 1] = static_cast<std::uint16_t>(v % 8);
        int_to_asc(v, base[n - 1]->data());
    }
    s.base_taken = true;
}

void fixed_base_pub(PagerConfig& c, address_rules_state& s) {
    // The shift ends up in -7..0: with frame0 5, a present frame of 3 gives -2 and one of 6 gives
    // 1 - 8 = -7. current_frame then holds this shift, not a frame.
    int shift = static_cast<int>(asc_to_int(c.address[0].pn.data()) % 8) - s.frame0;
    if (shift > 0) shift -= 8;
    s.current_frame = static_cast<std::int16_t>(shift);
    // Works from the saved base, not the present text, so repeated calls do not add up.
    auto derive = [&](const chars<8>& base, Structaddr& a) {
        std::uint32_t v = asc_to_int(base.data()) + static_cast<std::uint32_t>(shift);
        int_to_asc(v, a.pn.data());
    };
    derive(s.fix_pub_addr1, c.address[1]);
    if (c.wri_format == 1) {
        derive(s.fix_pub_addr2, c.address[2]);
        derive(s.fix_pub_addr3, c.address[3]);
    }
}

std::uint8_t fixed_base_step(PagerConfig& c, address_rules_state& s) {
    int_to_asc(asc_to_int(c.address[0].pn.data()) + 1, c.address[0].pn.data());
    auto advance = [&](Structaddr& a, std::uint16_t jump) {
        std::uint32_t v = asc_to_int(a.pn.data());
        s.temp_frame = static_cast<std::uint8_t>(v % 8);
        // With a base of 1005 the jump frame is 5: 1005 goes to 998, then climbs by one to 1005
        // again. These are the same eight values fixed_base_pub can produce.
        v = s.temp_frame == jump ? v - 7 : v + 1;  // back to the start of its block of eight
        int_to_asc(v, a.pn.data());
    };
    advance(c.address[1], s.jump_frame1);
    if (c.wri_format != 1) return 2;
    advance(c.address[2], s.jump_frame2);
    advance(c.address[3], s.jump_frame3);
    return 4;
}

}  // namespace pgm
