// kaprog01: the first TAV21KA programmer, V01: its own timings, a 251-byte read-back, the fixed
// public-address base and the decoder bit editor started by "5001".
#pragma once

#include "profiles/common.h"

namespace pgm {

namespace kaprog01_tables {
// Builds a constexpr VariantProfile: page texts, key moves, starting values, image layout and
// waits, all as data. page2_fields binds a field number to a PagerConfig field, a screen place and
// its rows, and the three move tables use the same numbers, so a renumbered field has to change in
// all four. The profile keeps spans of these tables, which is why they have static storage, while
// messages() and defaults() go in by value.
inline constexpr std::array<std::string_view, 6> recalltime{"30 ", "60 ", "90", "120", "150", "180"};
inline constexpr std::array<std::string_view, 2> numchar{"0-9ABCDE ", "0-9*U -]["};
inline constexpr std::array<std::string_view, 3> wri_format{"NORMAL", "INCRE1", "INCRE2"};
inline constexpr std::array<std::string_view, 2> baudrate{"512 bps", "1200bps"};

using namespace tables;

// Cell k of the display-type grid: k / 4 picks the address column and k % 4 the row A to D. For k
// = 6 that is mode 35 at x = 38, y = 20: address 2, type C. The casts are needed because the
// arithmetic is done in int and braces refuse to narrow it.
constexpr page2_field call_cell(std::uint8_t k) {
    return {.mode = static_cast<std::uint8_t>(29 + k),
            .field = fld::call,
            .x = static_cast<std::uint8_t>(23 + 15 * (k / 4)),
            .y = static_cast<std::uint8_t>(18 + k % 4),
            .colour = 0,
            .how = show::row,
            .table = calldisp,
            .last = 1,
            .call_index = k};
}

// For text entries `last` counts positions from 0, so 39 admits 40 hex digits, the 20 bytes of
// hello1_bytes; for choices it is the highest row. Number 14 has no field, so Up and Down jump
// between 13 and 15.
inline constexpr std::array<page2_field, 34> page2_fields{{
    {.mode = 10, .field = fld::hellomsg1, .x = 23, .y = 4, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 39},
    {.mode = 11, .field = fld::hellomsg2, .x = 23, .y = 5, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 23},
    {.mode = 12, .field = fld::progena, .x = 23, .y = 6, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 23},
    {.mode = 13, .field = fld::progdis, .x = 23, .y = 7, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 23},
    {.mode = 15, .field = fld::repeatalt, .x = 23, .y = 9, .colour = 0, .how = show::row, .table = repeatalt, .last = 1},
    {.mode = 16, .field = fld::dispformat, .x = 23, .y = 10, .colour = 0, .how = show::row, .table = dispformat, .last = 1},
    {.mode = 17, .field = fld::wri_format, .x = 23, .y = 11, .colour = 0, .how = show::row, .table = wri_format, .last = 1},
    {.mode = 18, .field = fld::subact, .x = 23, .y = 12, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    {.mode = 19, .field = fld::subadr, .x = 23, .y = 13, .adds_digit = true, .colour = 1, .how = show::digits, .last = 2},
    {.mode = 20, .field = fld::recallact, .x = 23, .y = 14, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    {.mode = 21, .field = fld::recalltime, .x = 23, .y = 15, .colour = 0, .how = show::row, .table = recalltime, .last = 5},
    {.mode = 22, .field = fld::alerttime, .x = 60, .y = 9, .colour = 0, .how = show::row, .table = alerttime_times, .last = 2},
    {.mode = 23, .field = fld::contrast, .x = 60, .y = 10, .colour = 0, .how = show::row, .table = tables::contrast, .last = 15},
    {.mode = 24, .field = fld::dateformat, .x = 60, .y = 11, .colour = 0, .how = show::row, .table = dateformat, .last = 1},
    {.mode = 25, .field = fld::baudrate, .x = 60, .y = 12, .colour = 0, .how = show::row, .table = baudrate, .last = 1},
    {.mode = 26, .field = fld::range, .x = 60, .y = 13, .colour = 0, .how = show::row, .table = tables::range, .last = 1},
    {.mode = 27, .field = fld::numchar, .x = 60, .y = 14, .colour = 0, .how = show::row, .table = numchar, .last = 1},
    {.mode = 28, .field = fld::testaddract, .x = 60, .y = 15, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    call_cell(0), call_cell(1), call_cell(2), call_cell(3), call_cell(4), call_cell(5),
    call_cell(6), call_cell(7), call_cell(8), call_cell(9), call_cell(10), call_cell(11),
    call_cell(12), call_cell(13), call_cell(14), call_cell(15),
}};

// Works on a copy, so the shared wording that other profiles start from stays as it is. The index
// is a msgno value; 23 is zero_length.
constexpr std::array<std::string_view, 25> messages() {
    auto m = first_wording_messages;
    m[23] = "       The drop lenght can not be 00 when this drop will be active !";
    return m;
}

using vk = vmove::kind;
// Only jumps are listed. 21 and 28 end the two value columns and enter the grid at addresses 1 and
// 3 (29 and 37); 44, the last cell, wraps to the top. From 32 the plain step already gives 33,
// type A of address 2.
inline constexpr std::array<vmove, 5> down_moves{{
    {10, vk::by_modelr, 11, 21}, {13, vk::to, 15}, {21, vk::to, 29}, {28, vk::to, 37}, {44, vk::to, 10},
}};
// The top cells of addresses 1 and 2 go back to 21, those of 3 and 4 to 28. Without its entry, 33
// would step to 32, the bottom of the address column before it.
inline constexpr std::array<vmove, 6> up_moves{{
    {10, vk::to, 21}, {15, vk::to, 13}, {29, vk::to, 21}, {33, vk::to, 21}, {37, vk::to, 28}, {41, vk::to, 28},
}};
using hk = hmove::kind;
// Fields on the same line of the two value columns are 7 apart (15 and 22 share y = 9), so Right
// and Left do the same there. Address columns are 4 apart and wrap: Right from 41 gives 29, Left
// from 29 gives 41. The grid runs leave modelr unchanged.
inline constexpr std::array<hmove, 7> side_moves{{
    {10, 13, hk::digit}, {14, 20, hk::add, 7, 7, 'R'}, {21, 21, hk::add, 7, 7, 'R'},
    {22, 28, hk::add, -7, -7, 'L'}, {29, 32, hk::add, 4, 12}, {33, 40, hk::add, 4, -4},
    {41, 44, hk::add, -12, -4},
}};

constexpr PagerConfig defaults() {
    PagerConfig c = common_defaults();
    // The 16 hex digits fill the 8 bytes of title_bytes, but title_digits lets only 14 be edited,
    // so the last pair keeps the value set here.
    for (auto& b : c.pubbox) {
        b.title = text<19>("4BA148416A303104");
        b.length = text<3>("05");
    }
    c.hellomsg1 = text<41>("362B5D38482856473C2F4D452020202020202020");
    // Thirteen bytes, as hello2_bytes asks; the page-2 entry ends after 12, so the last one comes
    // from here.
    c.hellomsg2 = text<41>("4573484A3D2020202020202004");
    c.numchar = 1;
    c.recallact = 1;
    c.recalltime = 1;
    c.call.fill(1);
    return c;
}
}  // namespace kaprog01_tables

// Initializers have to follow the member order of VariantProfile. Places of page2_lines that are
// not given stay at row 0 with an empty text. Waits are timer ticks: 11931 / 1193182 Hz is about
// 10 ms, and reset_low, waited ten times, about 69 ms.
inline constexpr VariantProfile kaprog01_profile{
    .program = "kaprog01",
    .model = "TAV21KA",
    .version = "V01",
    .title_line = " P.1 [PgDn for P.2]                                                     V01",
    .title_decoration = true,
    .has_pcf5001_mode = true,
    .raise_lower_case = true,
    .has_colour5 = false,
    .address_with_frame = false,
    .titles_as_chars = false,
    .yes_by_char = false,
    .partner_rules = false,
    .any_space_toggles = true,
    .keypad_address_steps = false,
    .arrow_lock_in_incre = true,
    .zero_length_refusal = false,
    .drop_check_to_first_inactive = true,
    .drop_autocorrect = true,
    .title_digits = 14,
    .pgdn_incre_mode = 29,
    .pgdn_incre_modelr = 'R',
    .down_moves = kaprog01_tables::down_moves,
    .up_moves = kaprog01_tables::up_moves,
    .side_moves = kaprog01_tables::side_moves,
    .page1_rule_length = 76,
    .length_label = "LENGTH      :",
    .page2_lines = {{
        {4, separator::none, "Hello   message   :"},
        {6, separator::none, "Radio prog enable :"},
        {7, separator::none, "Radio prog disable:"},
        {8, separator::double_line, ""},
        {9, separator::none, "Repeat  alert    :                  Alert    time     :"},
        {10, separator::none, "Display format   :                  Lcd      contrast :"},
        {11, separator::none, "Write   format   :                  Date     format   :"},
        {12, separator::none, "Sub     active   :                  Baud     rate     :"},
        {13, separator::none, "Sub     address  :        (000-255) Range    indicator:"},
        {14, separator::none, "Recall  active   :                  Num      char     :"},
        {15, separator::none, "Recall  time     :       sec        Testaddr  active  :"},
        {16, separator::double_line, ""},
        {17, separator::none, "ADDRESS          : [  1  ]        [  2  ]        [  3  ]        [  4  ]"},
        {18, separator::none, "disp  type   A   :"},
        {19, separator::none, "disp  type   B   :"},
        {20, separator::none, "disp  type   C   :"},
        {21, separator::none, "disp  type   D   :"},
        {22, separator::double_line, ""},
    }},
    .page2_fields = kaprog01_tables::page2_fields,
    .messages = kaprog01_tables::messages(),
    .write_error_text = "write file error!",
    .supply_error_ends = false,
    .text_msgtype = tables::msgtype,
    .text_pnenable = tables::inactive_active,
    .text_boxactive = tables::inactive_active,
    .layout = {
        .hello1_bytes = 20,
        .hello2_bytes = 13,
        .title_bytes = 8,
        .alerttime_offset = 0,
        .language_and_alert = false,
        .fixed_display_bytes = false,
        .recall_off_value = false,
        .rangehold_byte = false,
    },
    .readback_length = 251,
    .timing = {
        .line_settle = 49,
        .bus_settle = 1193,
        .write_cycle = 11931,
        .reset_low = 8289,
        .reset_high = 0,
        .bit_setup = 49,
        .bit_clock = 78,
        .bit_sample = 78,
        .prog_pulse = 11931,
    },
    .defaults = kaprog01_tables::defaults(),
};

// Counted blanks put the version at the end of the line, so a changed length would move it.
static_assert(kaprog01_profile.title_line.size() == 75);
static_assert(tables::fits_screen(kaprog01_profile));
static_assert(tables::fits_image(kaprog01_profile));

}  // namespace pgm
