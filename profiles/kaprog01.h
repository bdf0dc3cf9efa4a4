// kaprog01: the first TAV21KA programmer, V01: its own timings, a 251-byte read-back, the fixed
// public-address base and the decoder bit editor started by "5001".
#pragma once

#include "profiles/common.h"

namespace pgm {

namespace kaprog01_tables {
inline constexpr std::array<std::string_view, 6> recalltime{"30 ", "60 ", "90", "120", "150", "180"};
inline constexpr std::array<std::string_view, 2> numchar{"0-9ABCDE ", "0-9*U -]["};
inline constexpr std::array<std::string_view, 3> wri_format{"NORMAL", "INCRE1", "INCRE2"};
inline constexpr std::array<std::string_view, 2> baudrate{"512 bps", "1200bps"};

using namespace tables;

constexpr page2_field call_cell(std::uint8_t k) {
    return {static_cast<std::uint8_t>(29 + k), fld::call, static_cast<std::uint8_t>(23 + 15 * (k / 4)),
            static_cast<std::uint8_t>(18 + k % 4), false, 0, show::row, calldisp, 1, k};
}

inline constexpr std::array<page2_field, 34> page2_fields{{
    {10, fld::hellomsg1, 23, 4, true, 1, show::hex_text, {}, 39},
    {11, fld::hellomsg2, 23, 5, true, 1, show::hex_text, {}, 23},
    {12, fld::progena, 23, 6, true, 1, show::hex_text, {}, 23},
    {13, fld::progdis, 23, 7, true, 1, show::hex_text, {}, 23},
    {15, fld::repeatalt, 23, 9, false, 0, show::row, repeatalt, 1},
    {16, fld::dispformat, 23, 10, false, 0, show::row, dispformat, 1},
    {17, fld::wri_format, 23, 11, false, 0, show::row, wri_format, 1},
    {18, fld::subact, 23, 12, false, 0, show::row, inactive_active, 1},
    {19, fld::subadr, 23, 13, true, 1, show::digits, {}, 2},
    {20, fld::recallact, 23, 14, false, 0, show::row, inactive_active, 1},
    {21, fld::recalltime, 23, 15, false, 0, show::row, recalltime, 5},
    {22, fld::alerttime, 60, 9, false, 0, show::row, alerttime_times, 2},
    {23, fld::contrast, 60, 10, false, 0, show::row, tables::contrast, 15},
    {24, fld::dateformat, 60, 11, false, 0, show::row, dateformat, 1},
    {25, fld::baudrate, 60, 12, false, 0, show::row, baudrate, 1},
    {26, fld::range, 60, 13, false, 0, show::row, tables::range, 1},
    {27, fld::numchar, 60, 14, false, 0, show::row, numchar, 1},
    {28, fld::testaddract, 60, 15, false, 0, show::row, inactive_active, 1},
    call_cell(0), call_cell(1), call_cell(2), call_cell(3), call_cell(4), call_cell(5),
    call_cell(6), call_cell(7), call_cell(8), call_cell(9), call_cell(10), call_cell(11),
    call_cell(12), call_cell(13), call_cell(14), call_cell(15),
}};

constexpr std::array<std::string_view, 25> messages() {
    auto m = first_wording_messages;
    m[23] = "       The drop lenght can not be 00 when this drop will be active !";
    return m;
}

using vk = vmove::kind;
inline constexpr std::array<vmove, 5> down_moves{{
    {10, vk::by_modelr, 11, 21}, {13, vk::to, 15}, {21, vk::to, 29}, {28, vk::to, 37}, {44, vk::to, 10},
}};
inline constexpr std::array<vmove, 6> up_moves{{
    {10, vk::to, 21}, {15, vk::to, 13}, {29, vk::to, 21}, {33, vk::to, 21}, {37, vk::to, 28}, {41, vk::to, 28},
}};
using hk = hmove::kind;
inline constexpr std::array<hmove, 7> side_moves{{
    {10, 13, hk::digit}, {14, 20, hk::add, 7, 7, 'R'}, {21, 21, hk::add, 7, 7, 'R'},
    {22, 28, hk::add, -7, -7, 'L'}, {29, 32, hk::add, 4, 12}, {33, 40, hk::add, 4, -4},
    {41, 44, hk::add, -12, -4},
}};

constexpr PagerConfig defaults() {
    PagerConfig c = common_defaults();
    for (auto& b : c.pubbox) {
        b.title = text<19>("4BA148416A303104");
        b.length = text<3>("05");
    }
    c.hellomsg1 = text<41>("362B5D38482856473C2F4D452020202020202020");
    c.hellomsg2 = text<41>("4573484A3D2020202020202004");
    c.numchar = 1;
    c.recallact = 1;
    c.recalltime = 1;
    c.call.fill(1);
    return c;
}
}  // namespace kaprog01_tables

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
    .supply_error_ends = true,
    .text_msgtype = tables::msgtype,
    .text_pnenable = tables::inactive_active,
    .text_boxactive = tables::inactive_active,
    .layout = {20, 13, 8, 0, false, false, false, false},
    .readback_length = 251,
    .timing = {49, 1193, 11931, 8289, 0, 49, 78, 78, 11931},
    .defaults = kaprog01_tables::defaults(),
};

static_assert(kaprog01_profile.title_line.size() == 75);
static_assert(tables::fits_screen(kaprog01_profile));

}  // namespace pgm
