// kaprog: the TAV21KA programmer, version V2 (990301).
#pragma once

#include "profiles/common.h"

namespace pgm {

namespace kaprog_tables {
// Rows are padded to one width of three, and the `.last` of mode 21 must stay the highest index
// here: six rows, so 5.
inline constexpr std::array<std::string_view, 6> recalltime{"30 ", "60 ", "90 ", "120", "150", "180"};
inline constexpr std::array<std::string_view, 2> numchar{"0-9ABCDE", "0-9*U-]["};

using namespace tables;
// Modes run from 10 to 32 without a gap, and the move tables below name fields by these numbers,
// so inserting or renumbering a row means changing them and `pgdn_incre_mode` too. Modes 14 to 21
// form the left column at x 23, modes 22 to 28 the right one at x 60. Mode 14 has no table and
// shows nothing: the word for the language is part of the fixed text of row 9.
inline constexpr std::array<page2_field, 23> page2_fields{{
    {.mode = 10, .field = fld::hellomsg1, .x = 23, .y = 4, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 31},
    {.mode = 11, .field = fld::hellomsg2, .x = 23, .y = 5, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 31},
    {.mode = 12, .field = fld::progena, .x = 23, .y = 6, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 23},
    {.mode = 13, .field = fld::progdis, .x = 23, .y = 7, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 23},
    {.mode = 14, .field = fld::fixed_language, .x = 23, .y = 9, .colour = 0, .how = show::nothing, .last = 0},
    {.mode = 15, .field = fld::repeatalt, .x = 23, .y = 10, .colour = 0, .how = show::row, .table = repeatalt, .last = 1},
    {.mode = 16, .field = fld::dispformat, .x = 23, .y = 11, .colour = 0, .how = show::row, .table = dispformat, .last = 1},
    {.mode = 17, .field = fld::wri_format, .x = 23, .y = 12, .colour = 0, .how = show::row, .table = wri_format_incre, .last = 2},
    {.mode = 18, .field = fld::subact, .x = 23, .y = 13, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    {.mode = 19, .field = fld::subadr, .x = 23, .y = 14, .adds_digit = true, .colour = 1, .how = show::digits, .last = 2},
    {.mode = 20, .field = fld::recallact, .x = 23, .y = 15, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    {.mode = 21, .field = fld::recalltime, .x = 23, .y = 16, .colour = 0, .how = show::row, .table = recalltime, .last = 5},
    {.mode = 22, .field = fld::alerttime, .x = 60, .y = 9, .colour = 0, .how = show::row, .table = alerttime_times, .last = 2},
    {.mode = 23, .field = fld::contrast, .x = 60, .y = 10, .colour = 0, .how = show::row, .table = tables::contrast, .last = 15},
    {.mode = 24, .field = fld::dateformat, .x = 60, .y = 11, .colour = 0, .how = show::row, .table = dateformat, .last = 1},
    {.mode = 25, .field = fld::baudrate, .x = 60, .y = 12, .colour = 0, .how = show::row, .table = baudrate_padded, .last = 1},
    {.mode = 26, .field = fld::range, .x = 60, .y = 13, .colour = 0, .how = show::row, .table = tables::range, .last = 1},
    {.mode = 27, .field = fld::numchar, .x = 60, .y = 14, .colour = 0, .how = show::row, .table = numchar, .last = 1},
    {.mode = 28, .field = fld::testaddract, .x = 60, .y = 15, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    // Display types: one row per function, the address column comes from submode.
    {.mode = 29, .field = fld::call_grid, .x = 24, .y = 19, .colour = 0, .how = show::row, .table = calldisp, .last = 1, .call_index = 0},
    {.mode = 30, .field = fld::call_grid, .x = 24, .y = 20, .colour = 0, .how = show::row, .table = calldisp, .last = 1, .call_index = 1},
    {.mode = 31, .field = fld::call_grid, .x = 24, .y = 21, .colour = 0, .how = show::row, .table = calldisp, .last = 1, .call_index = 2},
    {.mode = 32, .field = fld::call_grid, .x = 24, .y = 22, .colour = 0, .how = show::row, .table = calldisp, .last = 1, .call_index = 3},
}};

using vk = vmove::kind;
// Rows are needed only where the field below is not simply mode + 1. Below 13 the page splits, so
// `modelr` picks 14 (left) or 22 (right). 21 and 28 end their columns and enter the grid at 29, in
// submode 0 or 2, that is at x 24 or 24 + 2 * 15 = 54, roughly beneath the column just left. 32 is
// the last grid row.
inline constexpr std::array<vmove, 4> down_moves{{
    {13, vk::by_modelr, 14, 22}, {21, vk::to_sub, 29, 0}, {28, vk::to_sub, 29, 2}, {32, vk::grid_down},
}};
// The reverse cases, where mode - 1 is not the field above. 22 tops the right column, so it goes
// to 13 and not to 21; 14 needs no row because 13 is right. From the top field, 10, the move wraps
// to the foot of a settings column, 21 or 28, not into the grid.
inline constexpr std::array<vmove, 3> up_moves{{
    {10, vk::by_modelr, 21, 28}, {22, vk::to, 13}, {29, vk::grid_up},
}};
using hk = hmove::kind;
// Adding 8 lands on the same screen row of the other column: 15 + 8 = 23, both at y 10. Two modes
// differ. 21 adds 7 to reach 28, since 29 is already the grid, and 22 takes off 7 to reach 15,
// since 14 is the fixed language. The letter is the column arrived in.
inline constexpr std::array<hmove, 6> side_moves{{
    {10, 13, hk::digit}, {14, 20, hk::add, 8, 8, 'R'}, {21, 21, hk::add, 7, 7, 'R'},
    {22, 22, hk::add, -7, -7, 'L'}, {23, 28, hk::add, -8, -8, 'L'}, {29, 32, hk::column},
}};

// The shared defaults must come first, because they fill the whole record; the lines after them
// only amend it.
constexpr PagerConfig defaults() {
    PagerConfig c = common_defaults();
    for (auto& b : c.pubbox) {
        // Sixteen hex digits for the layout's 8 title bytes. The profile's `title_digits` is 14,
        // so the closing pair 04 lies beyond that count.
        b.title = text<19>("4B4148416A303104");
        b.length = text<3>("05");
    }
    c.hellomsg1 = text<41>("54415632314B41202020202020202020");
    // 34 digits for 17 bytes, one pair more than the 32 positions of its page 2 field (`.last` =
    // 31); the closing 04 is that extra pair.
    c.hellomsg2 = text<41>("506C43434B686920202020202020202004");
    c.numchar = 1;
    c.recallact = 1;
    // An index into the `recalltime` table, not seconds: 1 is the row "60 ".
    c.recalltime = 1;
    // 1 is "ALPHA" in `calldisp`, set for each address and function alike.
    c.call.fill(1);
    return c;
}
}  // namespace kaprog_tables

// The version stands both in `.version` and inside `.title_line`, so change them together. Each
// label in `.page2_lines` must stay on the row of its field's `y` in `page2_fields`; no check
// compares the two.
inline constexpr VariantProfile kaprog_profile{
    .program = "kaprog",
    .model = "TAV21KA",
    .version = "V2 (990301)",
    .title_line = " P.1 [PgDn for P.2]        - TAV21KA PROGRAMMER -               V2 (990301) ",
    .title_decoration = false,
    .has_pcf5001_mode = false,
    .raise_lower_case = true,
    .has_colour5 = false,
    .address_with_frame = true,
    .titles_as_chars = false,
    .yes_by_char = false,
    .partner_rules = true,
    .any_space_toggles = true,
    .keypad_address_steps = true,
    .arrow_lock_in_incre = false,
    .zero_length_refusal = false,
    .drop_check_to_first_inactive = true,
    .drop_autocorrect = true,
    .title_digits = 14,
    .pgdn_incre_mode = 17,
    .pgdn_incre_modelr = 'L',
    .down_moves = kaprog_tables::down_moves,
    .up_moves = kaprog_tables::up_moves,
    .side_moves = kaprog_tables::side_moves,
    .page1_rule_length = 76,
    .length_label = "MAIL LENGTH :",
    .page2_lines = {{
        {4, separator::none, "Hello   message   :"},
        {6, separator::none, "Radio prog enable :"},
        {7, separator::none, "Radio prog disable:"},
        {8, separator::single_line, ""},
        {9, separator::none, "Language          : Russian          Alert    time     :"},
        {10, separator::none, "Repeat  alert     :                  Lcd      contrast :"},
        {11, separator::none, "Display format    :                  Date     format   :"},
        {12, separator::none, "Write   format    :                  Baud     rate     :"},
        {13, separator::none, "Sub     active    :                  Range    indicator:"},
        {14, separator::none, "Sub     address   :     (000--255)   Num      char     :"},
        {15, separator::none, "Recall  active    :                  Testaddr  active  :"},
        {16, separator::none, "Recall  time      :       sec"},
        {17, separator::single_line, ""},
        {18, separator::none, "ADDRESS           : [  1  ]        [  2  ]        [  3  ]        [  4  ]"},
        {19, separator::none, "Disp type A       :"},
        {20, separator::none, "Disp type B       :"},
        {21, separator::none, "Disp type C       :"},
        {22, separator::none, "Disp type D       :"},
    }},
    .page2_fields = kaprog_tables::page2_fields,
    .messages = tables::first_wording_messages,
    .write_error_text = "write file error!",
    .supply_error_ends = false,
    .text_msgtype = tables::msgtype,
    .text_pnenable = tables::inactive_active,
    .text_boxactive = tables::inactive_active,
    .layout = {
        .hello1_bytes = 16,
        .hello2_bytes = 17,
        .title_bytes = 8,
        .alerttime_offset = 0,
        .language_and_alert = false,
        .fixed_display_bytes = false,
        .recall_off_value = false,
        .rangehold_byte = false,
    },
    .readback_length = 256,
    .timing = tables::shared_timing,
    .defaults = kaprog_tables::defaults(),
};

// Stricter than `fits_screen`, which accepts up to 77: a changed title needs its padding adjusted
// to keep exactly 76.
static_assert(kaprog_profile.title_line.size() == 76);
// The widest reach is the grid's last column: 24 + 15 * 3 + 5 = 74, within the limit of 79.
static_assert(tables::fits_screen(kaprog_profile));
// Two digits per byte: 2 * 17 = 34 must stay below the size of the `hellomsg2` text.
static_assert(tables::fits_image(kaprog_profile));

}  // namespace pgm
