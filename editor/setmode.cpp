// The navigation handler. Page 1 moves are the same in every deliverable; the page-2 moves that
// are not plain steps come from the profile's move tables.
#include "editor/setmode.h"

#include "codec/digits.h"
#include "editor/address_steps.h"
#include "state/fields.h"
#include "editor/input.h"
#include "editor/mail_drops.h"
#include "term/keys.h"
#include "screen/locate.h"
#include "screen/message_line.h"
#include "screen/pages.h"
#include "screen/draw.h"

namespace pgm {

namespace {

void draw_page(programmer& p) {
    dispmenu(p);
    dispconfig(p);
}

// The first row whose from equals the mode wins. The pointer leads into the profile's own table,
// and null tells table_move that the field has no special move.
const vmove* find_move(std::span<const vmove> moves, std::uint8_t mode) {
    for (const auto& m : moves)
        if (m.from == mode) return &m;
    return nullptr;
}

// A page-2 move from the table, or false when the field has none and the plain step applies.
bool table_move(programmer& p, std::span<const vmove> moves) {
    EditorState& st = p.st;
    const vmove* m = find_move(moves, st.mode);
    if (m == nullptr) return false;
    switch (m->k) {
    case vmove::kind::to: st.mode = m->a; break;
    // The target depends on the side last recorded in modelr by a sideways move, grid_up or Page
    // Down: 'L' takes a, another value takes b.
    case vmove::kind::by_modelr: st.mode = st.modelr == 'L' ? m->a : m->b; break;
    case vmove::kind::to_sub: st.mode = m->a, st.submode = m->b; break;
    // Steps submode through 0..3: from 1 it goes to 2 in mode 29, and from 3 it leaves the grid
    // for the page's first field with submode back at 0.
    case vmove::kind::grid_down:
        if (st.submode < 3)
            st.mode = 29, st.submode = static_cast<std::uint8_t>(st.submode + 1);
        else
            st.mode = page2_first, st.submode = 0;
        break;
    case vmove::kind::grid_up:
        if (st.submode < 2)
            st.mode = 21, st.modelr = 'L';
        else
            st.mode = 28, st.modelr = 'R';
        break;
    }
    return true;
}

void move_down(programmer& p) {
    EditorState& st = p.st;
    st.digit = 0;
    if (st.mode == page1_field::pnenable) {
        st.mode = page1_field::title;
        // Four address columns sit above three title columns, so column 3 lands on column 2 and
        // the others keep their number.
        if (st.submode == 3) st.submode = 2;
    } else if (st.mode == page1_field::active) {
        // Drops lie three to a row, so down adds 3: drop 4 goes to 7. The last row, 9..11, wraps
        // to the address numbers, drop 10 going to column 1.
        if (st.submode < 9)
            st.mode = page1_field::title, st.submode = static_cast<std::uint8_t>(st.submode + 3);
        else
            st.mode = page1_field::pn, st.submode = static_cast<std::uint8_t>(st.submode - 9);
    } else if (st.mode < page2_first || !table_move(p, p.prof.down_moves)) {
        ++st.mode;
    }
}

void move_up(programmer& p) {
    EditorState& st = p.st;
    st.digit = 0;
    if (st.mode == page1_field::pn) {
        // Last-row drop for address columns 0..3, the way back from the wrap in move_down. Column
        // 3 has no drop of its own and shares 11 with column 2; the mask keeps the index inside
        // the table.
        static constexpr std::uint8_t last_row[] = {9, 10, 11, 11};
        st.mode = page1_field::active;
        st.submode = last_row[st.submode & 3];
    } else if (st.mode == page1_field::title && st.submode >= 3) {
        st.mode = page1_field::active;
        // From a title to the active field one row up, drop 7 to 4. Titles 0..2 fall through to
        // the plain step below.
        st.submode = static_cast<std::uint8_t>(st.submode - 3);
    } else if (st.mode < page2_first || !table_move(p, p.prof.up_moves)) {
        --st.mode;
    }
}

void move_side(programmer& p, char d) {
    EditorState& st = p.st;
    if (st.mode >= page2_first) {
        for (const auto& h : p.prof.side_moves) {
            if (st.mode < h.first || st.mode > h.last) continue;
            // This kind walks inside the field's text and needs the current digit, so it is
            // handled before digit is cleared for the other kinds.
            if (h.k == hmove::kind::digit) {
                const page2_field* f = page2_field_of(p.prof, st.mode);
                if (f != nullptr) ror_smoddig(&st.digit, f->last, d);
                return;
            }
            st.digit = 0;
            if (h.k == hmove::kind::column) {
                ror_smoddig(&st.submode, 3, d);
            } else {
                st.mode = static_cast<std::uint8_t>(st.mode + (d == 'R' ? h.right : h.left));
                if (h.modelr != 0) st.modelr = h.modelr;
            }
            return;
        }
        st.digit = 0;
        return;
    }
    st.digit = 0;
    if (st.mode <= page1_field::pnenable) {
        ror_smoddig(&st.submode, 3, d);
    } else if (st.mode <= page1_field::active) {
        // The next or previous drop in the same row of three, wrapping inside the row.
        std::uint8_t start = static_cast<std::uint8_t>(3 * (st.submode / 3));
        // Working on the column alone keeps the wrap inside the row: drop 5 has start 3 and column
        // 2, and a step right gives column 0, drop 3.
        std::uint8_t col = static_cast<std::uint8_t>(st.submode - start);
        ror_smoddig(&col, 2, d);
        st.submode = static_cast<std::uint8_t>(start + col);
    }
}

bool is_arrow(std::uint16_t k) { return k == key::up || k == key::down || k == key::left || k == key::right; }

// mprog: an active drop may not be left with the length 00.
bool zero_length_refused(programmer& p) {
    EditorState& st = p.st;
    // Keys outside this list, digits among them, pass, so the operator can still type a proper
    // length over the 00.
    static constexpr std::uint16_t leaving[] = {key::down, key::up, key::left, key::right,
                                                key::pgup, key::pgdn, key::f1, key::f3};
    if (!p.prof.zero_length_refusal || st.mode != page1_field::length) return false;
    Structpbox& drop = p.cfg.pubbox[st.submode % 12];
    if (drop.active != 1 || dpda_subadr(drop.length.data(), 2) != 0) return false;
    bool is_leaving = false;
    for (auto k : leaving) is_leaving = is_leaving || st.keycode == k;
    if (!is_leaving) return false;
    refuse(p, msgno::zero_length, [&p, &drop] {
        // The length as it was before the zero was typed; a 00 that came from a file or a pager
        // has no earlier value, and the smallest usable one stands in.
        if (p.scratch.temp_length_drop == p.st.submode)
            std::copy(p.scratch.temp_length.begin(), p.scratch.temp_length.end(), drop.length.begin());
        else
            drop.length = text<3>("01");
        p.st.digit = 0;
        locate(p);
        color(p, 1);
        cputs_field(p, drop.length);
    });
    locate(p);
    // True makes setmode drop the key: the cursor stays on the length, and neither a move nor a
    // command starts.
    return true;
}

// Acts on the address number field; in another field the key does nothing. Adding or subtracting 8
// leaves the low three bits, the frame, unchanged, while steps of 1 change them.
void keypad_step(programmer& p, std::int16_t delta) {
    if (p.st.mode == page1_field::pn) update_all_addr(p, p.st.submode, delta, false);
}

}  // namespace

void setmode(programmer& p) {
    EditorState& st = p.st;
    if (p.prof.arrow_lock_in_incre && p.cfg.wri_format != 0 && is_arrow(st.keycode)) return;
    if (zero_length_refused(p)) return;
    bool keypad = p.prof.keypad_address_steps;
    switch (st.keycode) {
    case key::esc: st.work = work_mode::command, st.commode = com::exit_question; break;
    // The budget check picks the start state: when it fails, the command begins at
    // drops_before_write and not at the write. F3 does the same for a save.
    case key::f1: st.work = work_mode::command, st.commode = chk_pboxlength(p) == 1 ? com::write : com::drops_before_write; break;
    case key::f2: st.work = work_mode::command, st.commode = com::read; break;
    case key::f3: st.work = work_mode::command, st.commode = chk_pboxlength(p) == 1 ? com::save : com::drops_before_save; break;
    case key::f4: st.work = work_mode::command, st.commode = com::load; break;
    case key::pgup:
        st.mode = page1_field::pn, st.submode = 0, st.digit = 0;
        draw_page(p);
        break;
    case key::pgdn:
        st.mode = page2_first, st.submode = 0, st.digit = 0;
        draw_page(p);
        // The jump comes after the drawing, so the page is drawn with the cursor on its first
        // field. modelr changes along with mode because by_modelr moves read it.
        if (p.cfg.wri_format != 0) st.mode = p.prof.pgdn_incre_mode, st.modelr = p.prof.pgdn_incre_modelr;
        break;
    case key::up: move_up(p); break;
    case key::down: move_down(p); break;
    case key::left: move_side(p, 'L'); break;
    case key::right: move_side(p, 'R'); break;
    case key::kp_plus:
        if (keypad) keypad_step(p, 1); else st.work = work_mode::field_editing;
        break;
    case key::kp_minus:
        if (keypad) keypad_step(p, -1); else st.work = work_mode::field_editing;
        break;
    case key::kp_star:
        if (keypad) keypad_step(p, 8); else st.work = work_mode::field_editing;
        break;
    case key::slash:
        // Where titles and hello lines are typed as characters, "/" is one of them.
        if (keypad && !(p.prof.titles_as_chars && (st.mode == page1_field::title || st.mode == 10 || st.mode == 11)))
            keypad_step(p, -8);
        else
            st.work = work_mode::field_editing;
        break;
    default: st.work = work_mode::field_editing; break;
    }
    locate(p);
}

}  // namespace pgm
