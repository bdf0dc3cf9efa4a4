// Redraws follow the address rules' own order: the changed address, then its partner.
#include "editor/address_steps.h"

#include "codec/address_rules.h"
#include "screen/draw.h"
#include "screen/locate.h"
#include "screen/pages.h"

namespace pgm {

namespace {

void print_address_at(programmer& p, std::uint8_t i) {
    p.st.submode = i;
    p.st.digit = 0;
    locate(p);
    print_address(p, p.cfg.address[i]);
}

}  // namespace

void update_all_addr(programmer& p, std::uint8_t addrno, std::int16_t delta, bool autoinc) {
    EditorState& st = p.st;
    if (p.prof.partner_rules) {
        if (!partner_step(p.cfg, p.rules, addrno, delta, autoinc)) return;
        if (st.mode >= page2_first) return;  // page 2 is showing: nothing to redraw
        // The cursor field is kept whole: a step after a write may come from any page-1 field.
        std::uint8_t mode_before = st.mode;
        p.scratch.submode_temp = st.submode;
        st.mode = page1_field::pn;
        color(p, 1);
        print_address_at(p, addrno & 3);
        color(p, 1);
        print_address_at(p, (addrno & 3) ^ 1);
        st.mode = mode_before;
        st.submode = p.scratch.submode_temp;
        st.digit = 0;
        locate(p);
        return;
    }
    if (!p.rules.base_taken) get_init_frame(p.cfg, p.rules);  // never step from an empty base
    std::uint8_t changed = fixed_base_step(p.cfg, p.rules);
    if (st.mode >= page2_first) return;
    st.mode = page1_field::pn;
    for (std::uint8_t i = 0; i < changed; ++i) {
        color(p, 1);
        print_address_at(p, i);
    }
    st.submode = 0;
    st.digit = 0;
    locate(p);
}

void update_pub_addr(programmer& p) {
    EditorState& st = p.st;
    if (p.prof.partner_rules) {
        partner_pub(p.cfg, p.rules);
    } else {
        if (!p.rules.base_taken) get_init_frame(p.cfg, p.rules);
        fixed_base_pub(p.cfg, p.rules);
    }
    p.scratch.temp_digit = st.digit;
    print_address_at(p, 1);
    if (p.cfg.wri_format == 1) {
        print_address_at(p, 2);
        print_address_at(p, 3);
    }
    st.submode = 0;
    st.digit = p.scratch.temp_digit;
    locate(p);
}

void get_init_frame(programmer& p) { get_init_frame(p.cfg, p.rules); }

}  // namespace pgm
