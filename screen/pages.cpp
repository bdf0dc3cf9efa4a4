// Page drawing. Labels come from the profile; values are printed through the same printers the
// editors use when they redraw a single field.
#include "screen/pages.h"

#include <array>
#include <cstdio>
#include <string>

#include "codec/address.h"
#include "codec/digits.h"
#include "state/fields.h"
#include "screen/draw.h"
#include "screen/locate.h"
#include "screen/message_line.h"

namespace pgm {

namespace {

void title_line(programmer& p) {
    gotoxy(p, 2, 2);
    cputs(p, p.prof.title_line);
    // Both ways out leave colour 2, which the page texts that follow rely on: here it is still the
    // one dispmenu set, below it is set again.
    if (!p.prof.title_decoration) return;
    color(p, 4);
    static constexpr std::string_view suits("\x05\x20\x04\x20\x06\x20\x05", 7);
    gotoxy(p, 24, 2);
    cputs(p, suits);
    gotoxy(p, 61, 2);
    cputs(p, suits);
    gotoxy(p, 33, 2);
    cputs(p, std::string_view("WELCOME \x05 RUSSIA \x05 TAV21KA ", 27));
    color(p, 2);
}

void page1_texts(programmer& p) {
    color(p, 4);
    gotoxy(p, 8, 2);
    cputs(p, "PgDn");
    color(p, 2);
    auto label = [&p](int row, std::string_view text) {
        gotoxy(p, 3, row);
        cputs(p, text);
    };
    label(4, "ADDRESS     : [  1  ]         [  2  ]         [  3  ]         [  4  ]");
    label(5, "PN          :");
    label(6, "MESSAGE TYPE:");
    label(7, "ACTIVE      :");
    label(8, std::string(p.prof.page1_rule_length, '-'));
    // These rows repeat group_row in locate; change both together, or the values no longer stand
    // beside their labels.
    for (int row : {9, 12, 16, 19}) {
        label(row, "TITLE       :");
        label(row + 1, p.prof.length_label);
        label(row + 2, "ACTIVE      :");
    }
}

// Runs after title_line because it writes over the start of the same row: the 19 characters from
// column 2 end at column 20, short of the decoration at column 24.
void page2_texts(programmer& p) {
    gotoxy(p, 2, 2);
    cputs(p, " P.2 [PgUn for P.1]");
    color(p, 4);
    // Column 8 is the first one after the bracket of the text just written, so these four
    // characters replace the key name there in colour 4.
    gotoxy(p, 8, 2);
    cputs(p, "PgUp");
    color(p, 2);
    for (const auto& l : p.prof.page2_lines) {
        if (l.row == 0) continue;  // unused slot of the fixed-size list
        if (l.sep != separator::none) {
            separator_line(p, l.row, l.sep);
        } else {
            gotoxy(p, 3, l.row);
            cputs(p, l.text);
        }
    }
}

// Sets the field, places the cursor and prints the value, as every value of a page is drawn.
void draw_page1_field(programmer& p, std::uint8_t mode, std::uint8_t submode) {
    // Indexed by mode, so the order must stay that of the page-1 field numbers and mode must be 0
    // to 5.
    static constexpr std::array<std::uint8_t, 6> colour{1, 0, 0, 1, 1, 0};
    std::uint8_t c = colour[mode];
    if (mode == page1_field::title && p.prof.titles_as_chars) c = 5;
    color(p, c);
    // locate reads the position from the editor state, so the state is set first. This overwrites
    // where the editor stood; dispconfig resets it once the whole page is drawn.
    p.st.mode = mode;
    p.st.submode = submode;
    p.st.digit = 0;
    locate(p);
    print_page1_value(p, mode, submode);
}

void draw_page2_field(programmer& p, const page2_field& f, std::uint8_t submode) {
    color(p, f.colour);
    p.st.mode = f.mode;
    // print_page2_value takes no submode and reads it from the state for its choice fields, so
    // this line selects the value as well as the position.
    p.st.submode = submode;
    p.st.digit = 0;
    locate(p);
    print_page2_value(p, f);
}

}  // namespace

void dispmenu(programmer& p) {
    p.scr().clear();
    color(p, 2);
    // The frame goes first: the simulator mark is written into its top edge (17 characters,
    // columns 61 to 77) and the separators replace its side characters where they meet.
    dispborder(p, 1, 1, 79, 25);
    mark_simulated(p, 61, 1);
    separator_line(p, 3, separator::double_line);
    separator_line(p, 23, separator::double_line);
    title_line(p);
    if (p.st.mode < page2_first)
        page1_texts(p);
    else
        page2_texts(p);
    dispcommsg(p, msgno::bar);
}

void dispconfig(programmer& p) {
    // Decided once up front, because drawing the fields changes st.mode.
    bool page1 = p.st.mode < page2_first;
    if (page1) {
        for (std::uint8_t i = 0; i < 4; ++i)
            for (std::uint8_t m = page1_field::pn; m <= page1_field::pnenable; ++m) draw_page1_field(p, m, i);
        for (std::uint8_t j = 0; j < 12; ++j)
            for (std::uint8_t m = page1_field::title; m <= page1_field::active; ++m) draw_page1_field(p, m, j);
    } else {
        // The profile lists the grid as several fields. The first one met draws all of them for
        // the four addresses, and the flag makes the loop skip the others.
        bool grid_drawn = false;
        for (const auto& f : p.prof.page2_fields) {
            if (f.field != fld::call_grid) {
                draw_page2_field(p, f, 0);
                continue;
            }
            if (grid_drawn) continue;
            grid_drawn = true;  // the grid goes address by address, functions A..D in each
            for (std::uint8_t a = 0; a < 4; ++a)
                for (const auto& g : p.prof.page2_fields)
                    if (g.field == fld::call_grid) draw_page2_field(p, g, a);
        }
    }
    p.st.submode = 0;
    p.st.digit = 0;
    p.st.mode = page1 ? std::uint8_t{page1_field::pn} : page2_first;
    color(p, 1);
}

void print_address(programmer& p, const Structaddr& a) {
    cputs_field(p, a.pn);
    if (!p.prof.address_with_frame) return;
    char frame[8];
    // The frame is the address modulo 8: address 13 gives 5 and is shown as (5). With its leading
    // space that is four characters and a NUL, inside the eight of the buffer.
    std::snprintf(frame, sizeof frame, " (%1u)", static_cast<unsigned>(asc_to_int(a.pn.data()) % 8));
    cputs(p, frame);
}

void print_hex_title(programmer& p, const char* hex, std::int16_t n) {
    std::string shown;
    // Reads whole pairs only: n = 19 stops after i = 16, which is 9 characters, and an odd last
    // digit is ignored. At most 23 characters are shown, whatever n is.
    for (int i = 0; i + 1 < n && shown.size() < 23; i += 2) {
        std::uint8_t b = c2_to_b8(hex + i);
        if (b == 0) break;
        shown.push_back(static_cast<char>(b));
    }
    cputs(p, shown);
}

// The masks keep the index inside the arrays for every submode: 5 & 3 reads address 1 and 13 % 12
// reads box 1. The cursor must already be in place, since nothing here moves it.
void print_page1_value(programmer& p, std::uint8_t mode, std::uint8_t submode) {
    const PagerConfig& c = p.cfg;
    switch (mode) {
    case page1_field::pn: print_address(p, c.address[submode & 3]); break;
    case page1_field::msgtype: cputs(p, table_row(p.prof.text_msgtype, c.address[submode & 3].msgtype)); break;
    case page1_field::pnenable: cputs(p, table_row(p.prof.text_pnenable, c.address[submode & 3].pnenable)); break;
    case page1_field::title:
        if (p.prof.titles_as_chars)
            print_hex_title(p, c.pubbox[submode % 12].title.data(), 19);
        else
            cputs_field(p, c.pubbox[submode % 12].title);
        break;
    case page1_field::length: cputs_field(p, c.pubbox[submode % 12].length); break;
    case page1_field::active: cputs(p, table_row(p.prof.text_boxactive, c.pubbox[submode % 12].active)); break;
    default: break;
    }
}

void print_page2_value(programmer& p, const page2_field& f) {
    char num[8];
    switch (f.how) {
    case show::hex_text:
    case show::digits: {
        auto t = text_of(p.cfg, f);
        cputs_field(p, t.data(), t.size());
        break;
    }
    case show::char_text: {
        auto t = text_of(p.cfg, f);
        // The printer takes 2 x (characters) + 1 as its count, like the title's 19 for 9.
        print_hex_title(p, t.data(), static_cast<std::int16_t>(2 * (f.last + 1) + 1));
        break;
    }
    case show::row:
    case show::row_seconds: {
        const std::uint8_t* v = choice_of(p.cfg, f, p.st.submode);
        if (v == nullptr) break;
        cputs(p, table_row(f.table, *v));
        // The blanks are as wide as the word, eight characters, so a value that changes to 0 wipes
        // the old word from the screen.
        if (f.how == show::row_seconds) cputs(p, *v != 0 ? " seconds" : "        ");
        break;
    }
    case show::plus2: {
        const std::uint8_t* v = choice_of(p.cfg, f, p.st.submode);
        if (v == nullptr) break;
        // The stored value is two less than the one shown: 0 prints as 2 with a leading space, 8
        // prints as 10. The largest, 255, prints as 257 and still fits num.
        std::snprintf(num, sizeof num, "%2i", *v + 2);
        cputs(p, num);
        break;
    }
    case show::nothing: break;
    }
}

}  // namespace pgm
