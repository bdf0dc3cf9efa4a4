// kaprog: the TAV21KA programmer, version V2 (990301).
#pragma once

#include "profiles/common.h"

namespace pgm {

namespace kaprog_tables {
inline constexpr std::array<std::string_view, 6> recalltime{"30 ", "60 ", "90 ", "120", "150", "180"};
inline constexpr std::array<std::string_view, 2> numchar{"0-9ABCDE", "0-9*U-]["};

using namespace tables;
inline constexpr std::array<page2_field, 23> page2_fields{{
    {10, fld::hellomsg1, 23, 4, true, 1, show::hex_text, {}, 31},
    {11, fld::hellomsg2, 23, 5, true, 1, show::hex_text, {}, 31},
    {12, fld::progena, 23, 6, true, 1, show::hex_text, {}, 23},
    {13, fld::progdis, 23, 7, true, 1, show::hex_text, {}, 23},
    {14, fld::fixed_language, 23, 9, false, 0, show::nothing, {}, 0},
    {15, fld::repeatalt, 23, 10, false, 0, show::row, repeatalt, 1},
    {16, fld::dispformat, 23, 11, false, 0, show::row, dispformat, 1},
    {17, fld::wri_format, 23, 12, false, 0, show::row, wri_format_incre, 2},
    {18, fld::subact, 23, 13, false, 0, show::row, inactive_active, 1},
    {19, fld::subadr, 23, 14, true, 1, show::digits, {}, 2},
    {20, fld::recallact, 23, 15, false, 0, show::row, inactive_active, 1},
    {21, fld::recalltime, 23, 16, false, 0, show::row, recalltime, 5},
    {22, fld::alerttime, 60, 9, false, 0, show::row, alerttime_times, 2},
    {23, fld::contrast, 60, 10, false, 0, show::row, tables::contrast, 15},
    {24, fld::dateformat, 60, 11, false, 0, show::row, dateformat, 1},
    {25, fld::baudrate, 60, 12, false, 0, show::row, baudrate_padded, 1},
    {26, fld::range, 60, 13, false, 0, show::row, tables::range, 1},
    {27, fld::numchar, 60, 14, false, 0, show::row, numchar, 1},
    {28, fld::testaddract, 60, 15, false, 0, show::row, inactive_active, 1},
    // Display types: one row per function, the address column comes from submode.
    {29, fld::call_grid, 24, 19, false, 0, show::row, calldisp, 1, 0},
    {30, fld::call_grid, 24, 20, false, 0, show::row, calldisp, 1, 1},
    {31, fld::call_grid, 24, 21, false, 0, show::row, calldisp, 1, 2},
    {32, fld::call_grid, 24, 22, false, 0, show::row, calldisp, 1, 3},
}};

using vk = vmove::kind;
inline constexpr std::array<vmove, 4> down_moves{{
    {13, vk::by_modelr, 14, 22}, {21, vk::to_sub, 29, 0}, {28, vk::to_sub, 29, 2}, {32, vk::grid_down},
}};
inline constexpr std::array<vmove, 3> up_moves{{
    {10, vk::by_modelr, 21, 28}, {22, vk::to, 13}, {29, vk::grid_up},
}};
using hk = hmove::kind;
inline constexpr std::array<hmove, 6> side_moves{{
    {10, 13, hk::digit}, {14, 20, hk::add, 8, 8, 'R'}, {21, 21, hk::add, 7, 7, 'R'},
    {22, 22, hk::add, -7, -7, 'L'}, {23, 28, hk::add, -8, -8, 'L'}, {29, 32, hk::column},
}};

constexpr PagerConfig defaults() {
    PagerConfig c = common_defaults();
    for (auto& b : c.pubbox) {
        b.title = text<19>("4B4148416A303104");
        b.length = text<3>("05");
    }
    c.hellomsg1 = text<41>("54415632314B41202020202020202020");
    c.hellomsg2 = text<41>("506C43434B686920202020202020202004");
    c.numchar = 1;
    c.recallact = 1;
    c.recalltime = 1;
    c.call.fill(1);
    return c;
}
}  // namespace kaprog_tables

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
    .supply_error_ends = true,
    .text_msgtype = tables::msgtype,
    .text_pnenable = tables::inactive_active,
    .text_boxactive = tables::inactive_active,
    .layout = {16, 17, 8, 0, false, false, false, false},
    .readback_length = 256,
    .timing = {129, 54441, 20123, 20577, 16481, 97, 142, 97, 16027},
    .defaults = kaprog_tables::defaults(),
};

static_assert(kaprog_profile.title_line.size() == 76);
static_assert(tables::fits_screen(kaprog_profile));

}  // namespace pgm
