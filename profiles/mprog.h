// mprog: the TAV21M programmer, version V4 (990628): titles and hello lines typed as characters,
// a language, an unread reminder, a range hold-time and the mailbox wording of the messages.
#pragma once

#include "profiles/common.h"

namespace pgm {

namespace mprog_tables {
// Supplies the data of a programmer whose titles and hello lines are edited as characters but
// stored as hex pairs. The choice tables feed page2_fields, the move tables lead the cursor over
// its numbers 10 to 27, and defaults() and messages() adapt shared starting values and wording
// before the profile copies them in. Screen and image treat some values separately, so a change to
// a field often touches its page2_fields entry and the layout as well.
inline constexpr std::array<std::string_view, 7> recalltime{"OFF", " 30", " 60", " 90", "120", "150", "180"};
// The names are padded to seven characters, so a shorter one printed over a longer one leaves no
// letters behind.
inline constexpr std::array<std::string_view, 5> language{"ENGLISH", "FRENCH ", "GERMAN ", "RUSSIAN", "SPANISH"};

using namespace tables;
// Numbers 14 to 20 are the left column and 21 to 27 the right one, line by line, which the move
// tables rely on. A plus2 field stores its value less 2: alerttime 0 to 18 shows as 2 to 20,
// rangehold 0 to 8 as 2 to 10. The hello lines take 20 characters, kept as 40 hex digits.
inline constexpr std::array<page2_field, 18> page2_fields{{
    {.mode = 10, .field = fld::hellomsg1, .x = 23, .y = 4, .adds_digit = true, .colour = 5, .how = show::char_text, .last = 19},
    {.mode = 11, .field = fld::hellomsg2, .x = 23, .y = 5, .adds_digit = true, .colour = 5, .how = show::char_text, .last = 19},
    {.mode = 12, .field = fld::progena, .x = 23, .y = 7, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 23},
    {.mode = 13, .field = fld::progdis, .x = 23, .y = 8, .adds_digit = true, .colour = 1, .how = show::hex_text, .last = 23},
    {.mode = 14, .field = fld::language, .x = 23, .y = 10, .colour = 0, .how = show::row, .table = language, .last = 4},
    {.mode = 15, .field = fld::recalltime, .x = 23, .y = 11, .colour = 0, .how = show::row_seconds, .table = recalltime, .last = 6},
    {.mode = 16, .field = fld::dispformat, .x = 23, .y = 12, .colour = 0, .how = show::row, .table = dispformat, .last = 1},
    {.mode = 17, .field = fld::wri_format, .x = 23, .y = 13, .colour = 0, .how = show::row, .table = wri_format_incre, .last = 2},
    {.mode = 18, .field = fld::subact, .x = 23, .y = 14, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    {.mode = 19, .field = fld::subadr, .x = 23, .y = 15, .adds_digit = true, .colour = 1, .how = show::digits, .last = 2},
    {.mode = 20, .field = fld::alert, .x = 23, .y = 16, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
    {.mode = 21, .field = fld::alerttime, .x = 60, .y = 10, .colour = 0, .how = show::plus2, .last = 18},
    {.mode = 22, .field = fld::contrast, .x = 60, .y = 11, .colour = 0, .how = show::row, .table = tables::contrast, .last = 15},
    {.mode = 23, .field = fld::dateformat, .x = 60, .y = 12, .colour = 0, .how = show::row, .table = dateformat, .last = 1},
    {.mode = 24, .field = fld::baudrate, .x = 60, .y = 13, .colour = 0, .how = show::row, .table = baudrate_padded, .last = 1},
    {.mode = 25, .field = fld::range, .x = 60, .y = 14, .colour = 0, .how = show::row, .table = tables::range, .last = 1},
    {.mode = 26, .field = fld::rangehold, .x = 60, .y = 15, .colour = 0, .how = show::plus2, .last = 8},
    {.mode = 27, .field = fld::testaddract, .x = 60, .y = 16, .colour = 0, .how = show::row, .table = inactive_active, .last = 1},
}};

// Replaces entries in a copy of the shared wording; an index not assigned here, such as 12, keeps
// the shared text. The indexes are msgno values, so a text must stay at its number.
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
// From 13 the cursor enters the column it was last in: 14 for 'L', otherwise 21. Both column ends
// return to the top; without its entry, 20 would step to 21, the top of the other column.
inline constexpr std::array<vmove, 3> down_moves{{
    {13, vk::by_modelr, 14, 21}, {20, vk::to, 10}, {27, vk::to, 10},
}};
// The way back from the top line: to the bottom of the left column (20) after 'L', otherwise of
// the right one (27).
inline constexpr std::array<vmove, 1> up_moves{{
    {10, vk::by_modelr, 20, 27},
}};
using hk = hmove::kind;
// With two columns, Right and Left both lead to the other one: 14 goes to 21 and 21 back to 14.
// Each move also records the new column in modelr, which the by_modelr moves read.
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
        // The character's code is split into two hex digits that replace the pair at positions 12
        // and 13, the seventh byte. For j = 10 the character is 'A', code 0x41, so "30" becomes
        // "41". Going through unsigned char keeps the shift and the index from being negative.
        auto ch = static_cast<unsigned char>(digits[j]);
        t[12] = hex[ch >> 4];
        t[13] = hex[ch & 0x0F];
        c.pubbox[j].title = t;
        // Twelve lengths of 8 add up to 96, below the limit of 100 that the messages name.
        c.pubbox[j].length = text<3>("08");
    }
    c.hellomsg1 = text<41>("54415632314D2020202020202020202020202020");
    c.hellomsg2 = text<41>("3132333435363738392020202020202020202020");
    // The screen adds 2 through show::plus2 and the image adds alerttime_offset, also 2; the two
    // must stay equal or the pager gets another time than the one shown.
    c.alerttime = 6;  // 8 seconds
    // Row 0 is OFF here, and recall_off_value makes the image carry 0 s for it instead of 30 s.
    c.recalltime = 0;
    c.rangehold = 2;  // 4 minutes
    return c;
}
}  // namespace mprog_tables

// Page 2 has no display-type grid, and fixed_display_bytes puts 1 in the call and numchar bytes
// instead. It has no recallact field either: rangehold_byte gives that byte to the hold-time.
// While the write format increments, PgDn lands on 17, the write format itself, with 'L' as its
// column.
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
    .layout = {
        .hello1_bytes = 20,
        .hello2_bytes = 20,
        .title_bytes = 9,
        .alerttime_offset = 2,
        .language_and_alert = true,
        .fixed_display_bytes = true,
        .recall_off_value = true,
        .rangehold_byte = true,
    },
    .readback_length = 256,
    .timing = tables::shared_timing,
    .defaults = mprog_tables::defaults(),
};

// The text between the blanks is placed by counting, so an edit has to keep the length.
static_assert(mprog_profile.title_line.size() == 76);
// The profile is constexpr, so both checks run in the compiler and a table edit that breaks one
// stops the build.
static_assert(tables::fits_screen(mprog_profile));
static_assert(tables::fits_image(mprog_profile));

}  // namespace pgm
