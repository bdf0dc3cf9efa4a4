// The field editor. A key's class (toggle, decimal digit, hex digit, printable character) picks
// the one step that may act on the field under the cursor; every key ends with the cursor
// placed again and navigation next.
#include "editor/setconfig.h"

#include <algorithm>

#include "codec/address.h"
#include "codec/address_rules.h"
#include "codec/decoder.h"
#include "codec/digits.h"
#include "editor/address_steps.h"
#include "state/fields.h"
#include "editor/input.h"
#include "screen/draw.h"
#include "screen/locate.h"
#include "screen/message_line.h"
#include "screen/pages.h"

namespace pgm {

namespace {

bool is_toggle(const programmer& p, char c) {
    if (p.prof.any_space_toggles) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c == ' ';
}
bool is_decimal(char c) { return c >= '0' && c <= '9'; }
// Lower case reaches the editor only where the main loop leaves it (mprog); it is stored upper.
bool is_hex(char c) { return is_decimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_printable(char c) { return c >= 0x20 && c <= 0x7E; }

std::uint8_t length_of(const Structpbox& b) { return static_cast<std::uint8_t>(dpda_subadr(b.length.data(), 2)); }

// Sum of the lengths of every other active drop (8-bit, as the editor keeps it).
std::uint8_t other_active_lengths(const programmer& p) {
    unsigned sum = 0;
    for (std::size_t m = 0; m < 12; ++m)
        if (m != p.st.submode && p.cfg.pubbox[m].active == 1) sum += length_of(p.cfg.pubbox[m]);
    return static_cast<std::uint8_t>(std::min(sum, 255U));
}

// The largest length that keeps the active total at 100 (the others total less than 100 here).
std::uint8_t best_length(std::uint8_t else_len) { return static_cast<std::uint8_t>(100 - else_len); }

void set_length(programmer& p, std::uint8_t value) { dadp_pboxlength(value, p.cfg.pubbox[p.st.submode]); }

// Switches off the four drops of address `submode` when it was public or active, and redraws them.
void drops_off(programmer& p) {
    EditorState& st = p.st;
    Structaddr& a = p.cfg.address[st.submode];
    if (a.msgtype != 1 && a.pnenable != 1) return;
    int first = 4 * st.submode - 4;
    for (int m = first; m < first + 4; ++m) p.cfg.pubbox[static_cast<std::size_t>(m)].active = 0;
    p.scratch.mode_temp = st.mode;
    p.scratch.submode_temp = st.submode;
    st.mode = page1_field::active;
    st.submode = static_cast<std::uint8_t>(first);
    for (int i = 0; i < 4; ++i) {
        locate(p);
        cputs(p, table_row(p.prof.text_boxactive, p.cfg.pubbox[st.submode].active));
        if (i < 3) ++st.submode;
    }
    st.mode = p.scratch.mode_temp;
    st.submode = p.scratch.submode_temp;
    locate(p);
}

// A mail drop can be changed only while its owning address is public and active; otherwise the
// refusal, and true.
bool drop_locked(programmer& p) {
    if (det_pubadr(p.cfg, p.st.submode) == 1) return false;
    alarm(p);
    return true;
}

void redraw_address(programmer& p) {
    std::uint8_t digit = p.st.digit;
    p.st.digit = 0;
    locate(p);
    p.st.digit = digit;
    print_address(p, p.cfg.address[p.st.submode]);
}

void pn_digit(programmer& p) {
    EditorState& st = p.st;
    Structaddr& a = p.cfg.address[st.submode];
    inputdigit(p, &a.pn[st.digit], &st.digit, 6);
    if (!p.prof.partner_rules) {
        if (p.cfg.wri_format != 0) update_pub_addr(p);
        if (st.digit == 0) {
            if (p.cfg.wri_format != 0)
                st.submode = 0;
            else
                ror_smoddig(&st.submode, 3, 'R');
        }
        return;
    }
    redraw_address(p);
    if (st.digit != 0) return;
    if (asc_to_int(a.pn.data()) > 0x1FFFFF) {  // only 21 bits reach the decoder
        int_to_asc(0x1FFFFF, a.pn.data());
        locate(p);
        redraw_address(p);
    }
    if (p.cfg.wri_format != 0) update_pub_addr(p);
    if (p.cfg.wri_format != 0)
        st.submode = 0;
    else
        ror_smoddig(&st.submode, 3, 'R');
}

void msgtype_toggle(programmer& p) {
    if (p.st.submode == 0) {
        refuse(p, msgno::private_only);  // address 1 is for private calls only
        return;
    }
    drops_off(p);
    Structaddr& a = p.cfg.address[p.st.submode];
    toggledata(&a.msgtype, 1);
    cputs(p, table_row(p.prof.text_msgtype, a.msgtype));
}

void pnenable_toggle(programmer& p) {
    if (p.st.submode != 0) drops_off(p);
    Structaddr& a = p.cfg.address[p.st.submode];
    toggledata(&a.pnenable, 1);
    cputs(p, table_row(p.prof.text_pnenable, a.pnenable));
}

void title_input(programmer& p) {
    EditorState& st = p.st;
    if (drop_locked(p)) return;
    Structpbox& b = p.cfg.pubbox[st.submode];
    if (p.prof.titles_as_chars)
        inputchar(p, b.title.data(), &st.digit, static_cast<std::uint8_t>(p.prof.title_digits - 1));
    else
        inputdigit(p, &b.title[st.digit], &st.digit, static_cast<std::uint8_t>(p.prof.title_digits - 1));
    if (st.digit == 0) ror_smoddig(&st.submode, 11, 'R');
}

void length_digit(programmer& p) {
    EditorState& st = p.st;
    editor_scratch& s = p.scratch;
    if (drop_locked(p)) return;
    Structpbox& b = p.cfg.pubbox[st.submode];
    if (b.active != 1) {
        inputdigit(p, &b.length[st.digit], &st.digit, 1);
        return;
    }
    s.else_len = other_active_lengths(p);
    // The length before this digit, for a refused 00 to go back to; a half-typed "00" (a tens
    // 0 over a units 0) is none, so the one before it is kept.
    if (length_of(b) != 0 || s.temp_length_drop != st.submode) {
        std::copy(b.length.begin(), b.length.end(), s.temp_length.begin());
        s.temp_length_drop = st.submode;
    }
    inputdigit(p, &b.length[st.digit], &st.digit, 1);
    s.curr_newlen = length_of(b);
    auto restore = [&p, &b] {
        std::copy(p.scratch.temp_length.begin(), p.scratch.temp_length.end(), b.length.begin());
        p.st.digit = 0;
        locate(p);
        cputs_field(p, b.length);
    };
    if (st.digit == 0 && s.curr_newlen == 0) {
        refuse(p, msgno::zero_length, restore);
    } else if (s.else_len >= 100) {
        // The other drops fill the budget already (only after a load or a read): no length fits,
        // and an active 00 is no answer, so the drop keeps the length it had.
        restore();
        refuse(p, msgno::drops_corrected);
    } else if (s.curr_newlen + s.else_len > 100) {
        s.curr_newlen = best_length(s.else_len);
        set_length(p, s.curr_newlen);
        st.digit = 0;
        locate(p);
        cputs_field(p, b.length);
        refuse(p, msgno::drops_corrected);
    }
}

void drop_active_toggle(programmer& p) {
    EditorState& st = p.st;
    editor_scratch& s = p.scratch;
    if (drop_locked(p)) return;
    Structpbox& b = p.cfg.pubbox[st.submode];
    if (b.active == 1) {
        toggledata(&b.active, 1);
        cputs(p, table_row(p.prof.text_boxactive, b.active));
        return;
    }
    s.curr_oldlen = length_of(b);
    if (s.curr_oldlen == 0) {
        refuse(p, msgno::zero_length);
        return;
    }
    s.else_len = other_active_lengths(p);
    if (s.else_len >= 100) {  // full already (over full only after a load or a read)
        refuse(p, msgno::drop_stays_inactive);
        return;
    }
    toggledata(&b.active, 1);
    if (s.curr_oldlen + s.else_len > 100) {
        s.curr_oldlen = best_length(s.else_len);
        set_length(p, s.curr_oldlen);
        refuse(p, msgno::drops_corrected, [&p, &b] {
            p.st.mode = page1_field::length;
            p.scratch.temp_digit = p.st.digit;
            locate(p);
            color(p, 1);
            cputs_field(p, b.length);
            p.st.mode = page1_field::active;
            p.st.digit = p.scratch.temp_digit;
            locate(p);
            color(p, 0);
            cputs(p, table_row(p.prof.text_boxactive, b.active));
        });
        return;
    }
    cputs(p, table_row(p.prof.text_boxactive, b.active));
}

void page1(programmer& p, char c) {
    EditorState& st = p.st;
    if (st.submode > (st.mode <= page1_field::pnenable ? 3 : 11)) return;  // no such instance: nothing to edit
    if (is_toggle(p, c)) {
        color(p, 0);
        if (st.mode == page1_field::msgtype) msgtype_toggle(p);
        if (st.mode == page1_field::pnenable) pnenable_toggle(p);
        if (st.mode == page1_field::active) drop_active_toggle(p);
        color(p, 1);
        if (st.mode == page1_field::msgtype || st.mode == page1_field::pnenable || st.mode == page1_field::active) return;
    }
    if (is_decimal(c) && st.mode == page1_field::pn) return pn_digit(p);
    if (is_decimal(c) && st.mode == page1_field::length) return length_digit(p);
    if (st.mode == page1_field::title) {
        if (p.prof.titles_as_chars && is_printable(c)) {
            color(p, 5);
            title_input(p);
            color(p, 1);
        } else if (!p.prof.titles_as_chars && is_hex(c)) {
            title_input(p);
        }
    }
}

void subadr_digit(programmer& p) {
    EditorState& st = p.st;
    auto& sub = p.cfg.subadr;
    if (st.digit == 0) {  // a new entry starts from 000
        sub = text<4>("000");
        cputs_field(p, sub);
        locate(p);
    }
    inputdigit(p, &sub[st.digit], &st.digit, 2);
    if (dpda_subadr(sub.data(), 3) > 255) {
        st.digit = 0;
        locate(p);
        sub = text<4>("000");
        cputs_field(p, sub);
    }
}

void page2(programmer& p, char c) {
    EditorState& st = p.st;
    const page2_field* f = page2_field_of(p.prof, st.mode);
    if (f == nullptr) return;
    std::uint8_t* choice = choice_of(p.cfg, *f, st.submode);
    if (is_toggle(p, c)) {
        color(p, 0);
        if (choice != nullptr) {
            bool from_normal = f->field == fld::wri_format && *choice == 0;
            toggledata(choice, f->last);
            // The fixed public base is taken when incrementing starts, so no address is ever
            // derived from an empty base.
            if (from_normal && !p.prof.partner_rules && !p.rules.base_taken) get_init_frame(p);
            print_page2_value(p, *f);
        }
        color(p, 1);
        if (choice != nullptr) return;
    }
    if (f->field == fld::subadr) {
        if (is_decimal(c)) subadr_digit(p);
        return;
    }
    auto text = text_of(p.cfg, *f);
    if (text.empty()) return;
    if (f->how == show::char_text) {
        if (!is_printable(c)) return;
        color(p, 5);
        inputchar(p, text.data(), &st.digit, f->last);
        color(p, 1);
    } else if (is_hex(c)) {
        inputdigit(p, &text[st.digit], &st.digit, f->last);
    }
}

}  // namespace

void setconfig(programmer& p) {
    char c = static_cast<char>(p.st.keycode & 0xFF);
    if (p.st.mode < page2_first)
        page1(p, c);
    else
        page2(p, c);
    locate(p);
    p.st.work = work_mode::navigation;
}

}  // namespace pgm
