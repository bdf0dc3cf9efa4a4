// mprog: the TAV21M programmer, version V4 (990628): titles and hello lines typed as characters,
// a language, an unread reminder, a range hold-time and the mailbox wording of the messages.
#pragma once

#include "profiles/common.h"

namespace pgm {

namespace mprog_tables {
inline constexpr std::array<std::string_view, 7> recalltime{"OFF", " 30", " 60", " 90", "120", "150", "180"};
inline constexpr std::array<std::string_view, 5> language{"ENGLISH", "FRENCH ", "GERMAN ", "RUSSIAN", "SPANISH"};

using namespace tables;
inline constexpr std::array<page2_field, 18> page2_fields{{
    {10, fld::hellomsg1, 23, 4, true, 5, show::char_text, {}, 19},
    {11, fld::hellomsg2, 23, 5, true, 5, show::char_text, {}, 19},
    {12, fld::progena, 23, 7, true, 1, show::hex_text, {}, 23},
    {13, fld::progdis, 23, 8, true, 1, show::hex_text, {}, 23},
    {14, fld::language, 23, 10, false, 0, show::row, language, 4},
    {15, fld::recalltime, 23, 11, false, 0, show::row_seconds, recalltime, 6},
    {16, fld::dispformat, 23, 12, false, 0, show::row, dispformat, 1},
    {17, fld::wri_format, 23, 13, false, 0, show::row, wri_format_incre, 2},
    {18, fld::subact, 23, 14, false, 0, show::row, inactive_active, 1},
    {19, fld::subadr, 23, 15, true, 1, show::digits, {}, 2},
    {20, fld::alert, 23, 16, false, 0, show::row, inactive_active, 1},
    {21, fld::alerttime, 60, 10, false, 0, show::plus2, {}, 18},
    {22, fld::contrast, 60, 11, false, 0, show::row, tables::contrast, 15},
    {23, fld::dateformat, 60, 12, false, 0, show::row, dateformat, 1},
    {24, fld::baudrate, 60, 13, false, 0, show::row, baudrate_padded, 1},
    {25, fld::range, 60, 14, false, 0, show::row, tables::range, 1},
    {26, fld::rangehold, 60, 15, false, 0, show::plus2, {}, 8},
    {27, fld::testaddract, 60, 16, false, 0, show::row, inactive_active, 1},
}};

constexpr std::array<std::string_view, 25> messages() {
    auto m = first_wording_messages;
    m[3] = " Reading from pager...";
    m[4] = " Writing to pager...";
    m[9] = " File already exist. Overwrite? (Y/N)";
    m[13] = " Some addresses are not identical. Please re-enter.";
    m[14] = " Cannot find pager programmer. Please check your connection.";
    m[15] = " Frames of address 1 & 2, or frames of address 3 & 4 must match.";
    m[16] = " The total number of mailboxes exceeded 100. Write operation aborted.";
    m[17] = " The total number of mailboxes exceeded 100. Save operation aborted.";
    m[19] = " Cannot change. The address contains the mailbox is inactive or is private.";
    m[20] = " The first address is reserved for private calls.";
    m[21] = " The total number of mailboxes exceeded 100. The best number is inserted.";
    m[23] = " The number of mailboxes must be one or greater.";
    m[24] = " The total number of active mailboxes is 100. This box remains inactive.";
    return m;
}

using vk = vmove::kind;
inline constexpr std::array<vmove, 3> down_moves{{
    {13, vk::by_modelr, 14, 21}, {20, vk::to, 10}, {27, vk::to, 10},
}};
inline constexpr std::array<vmove, 1> up_moves{{
    {10, vk::by_modelr, 20, 27},
}};
using hk = hmove::kind;
inline constexpr std::array<hmove, 3> side_moves{{
    {10, 13, hk::digit}, {14, 20, hk::add, 7, 7, 'R'}, {21, 27, hk::add, -7, -7, 'L'},
}};

constexpr PagerConfig defaults() {
    PagerConfig c = common_defaults();
    constexpr std::string_view digits = "0123456789AB";
    for (std::size_t j = 0; j < 12; ++j) {
        // "FOLDER0  " .. "FOLDERB  " as hex pairs
        auto t = text<19>("464F4C444552302020");
        constexpr std::string_view hex = "0123456789ABCDEF";
        auto ch = static_cast<unsigned char>(digits[j]);
        t[12] = hex[ch >> 4];
        t[13] = hex[ch & 0x0F];
        c.pubbox[j].title = t;
        c.pubbox[j].length = text<3>("08");
    }
    c.hellomsg1 = text<41>("54415632314D2020202020202020202020202020");
    c.hellomsg2 = text<41>("3132333435363738392020202020202020202020");
    c.alerttime = 6;  // 8 seconds
    c.recalltime = 0;
    c.rangehold = 2;  // 4 minutes
    return c;
}
}  // namespace mprog_tables

inline constexpr VariantProfile mprog_profile{
    .program = "mprog",
    .model = "TAV21M",
    .version = "V4 (990628)",
    .title_line = " P.1 [PgDn for P.2]        - TAV21M  PROGRAMMER -               V4 (990628) ",
    .title_decoration = false,
    .has_pcf5001_mode = false,
    .raise_lower_case = false,
    .has_colour5 = true,
    .address_with_frame = true,
    .titles_as_chars = true,
    .yes_by_char = true,
    .partner_rules = true,
    .any_space_toggles = false,
    .keypad_address_steps = true,
    .arrow_lock_in_incre = false,
    .zero_length_refusal = true,
    .drop_check_to_first_inactive = false,
    .drop_autocorrect = false,
    .title_digits = 9,
    .pgdn_incre_mode = 17,
    .pgdn_incre_modelr = 'L',
    .down_moves = mprog_tables::down_moves,
    .up_moves = mprog_tables::up_moves,
    .side_moves = mprog_tables::side_moves,
    .page1_rule_length = 73,
    .length_label = "LENGTH      :",
    .page2_lines = {{
        {4, separator::none, "Hello   message   :"},
        {7, separator::none, "Radio prog enable :"},
        {8, separator::none, "Radio prog disable:"},
        {9, separator::single_line, ""},
        {10, separator::none, "Language          :                  Alert    time     :    seconds"},
        {11, separator::none, "Recall  time      :                  Lcd      contrast :"},
        {12, separator::none, "Display format    :                  Date     format   :"},
        {13, separator::none, "Write   format    :                  Baud     rate     :"},
        {14, separator::none, "Sub     active    :                  Range    indicator:"},
        {15, separator::none, "Sub     address   :     (000--255)   Range    hold-time:    minutes"},
        {16, separator::none, "Unread  reminder  :                  Testaddr active   :"},
        {18, separator::marked, ""},
    }},
    .page2_fields = mprog_tables::page2_fields,
    .messages = mprog_tables::messages(),
    .write_error_text = "write error!",
    .supply_error_ends = false,
    .text_msgtype = tables::msgtype,
    .text_pnenable = tables::inactive_active,
    .text_boxactive = tables::inactive_active,
    .layout = {20, 20, 9, 2, true, true, true, true},
    .readback_length = 256,
    .timing = {129, 54441, 20123, 20577, 16481, 97, 142, 97, 16027},
    .defaults = mprog_tables::defaults(),
};

static_assert(mprog_profile.title_line.size() == 76);
static_assert(tables::fits_screen(mprog_profile));

}  // namespace pgm
