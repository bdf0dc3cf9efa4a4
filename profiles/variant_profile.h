// What makes one deliverable differ from the others: texts, tables, defaults, layouts, flags and
// timing counts, all as data. Each program's main binds one constexpr instance.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/pager_config.h"

namespace pgm {

using text_table = std::span<const std::string_view>;

// A page-2 value: which PagerConfig field a field number stands for.
enum class fld : std::uint8_t {
    hellomsg1, hellomsg2, progena, progdis, fixed_language, language, repeatalt, recalltime,
    dispformat, wri_format, subact, subadr, recallact, alert, alerttime, contrast, dateformat,
    baudrate, range, rangehold, numchar, testaddract,
    call,       // one display-type flag, call_index says which
    call_grid,  // the flag of function call_index (A..D) of address submode + 1
};

// How a page-2 value is printed.
enum class show : std::uint8_t {
    hex_text,       // the stored hex digits
    char_text,      // the hex-title printer: pairs shown as characters
    row,            // the row of its text table
    plus2,          // value + 2 with "%2i"
    row_seconds,    // the row, then " seconds" or eight blanks for OFF
    digits,         // the decimal digits as stored
    nothing,        // a label with no value
};

struct page2_field {
    std::uint8_t mode;
    fld field;
    std::uint8_t x, y;          // position of the first character
    bool adds_digit = false;    // text entries: the cursor moves with digit
    std::uint8_t colour;
    show how;
    text_table table = {};      // rows of a choice field
    std::uint8_t last;          // last value of a choice, last position of a text entry
    std::uint8_t call_index = 0;
};

// An Up or Down move on page 2 that is not a plain step to the neighbouring field number.
struct vmove {
    enum class kind : std::uint8_t {
        to,         // mode = a
        by_modelr,  // mode = a when the last column was 'L', else b
        to_sub,     // mode = a, submode = b
        grid_down,  // next address column's first function, after the last: the top line
        grid_up,    // back to the left column (addresses 1, 2) or the right one (3, 4)
    };
    std::uint8_t from;
    kind k;
    std::uint8_t a = 0, b = 0;
};

// Left and Right on a run of page-2 field numbers.
struct hmove {
    enum class kind : std::uint8_t {
        digit,   // the character position inside a text line
        add,     // mode += right or left (mod 256), modelr set unless it is 0
        column,  // the next or previous address column of the display-type grid
    };
    std::uint8_t first, last;
    kind k;
    std::int8_t right = 0, left = 0;
    std::uint8_t modelr = 0;
};

enum class separator : std::uint8_t { none, double_line, single_line, marked };

// One fixed line of a page: a separator at column 1, or a label at column 3.
struct page_line {
    std::uint8_t row;
    separator sep;
    std::string_view text;
};

// Waits of the programming interface, in ticks of the 1.193182 MHz timer clock.
struct timing_counts {
    std::uint16_t line_settle;
    std::uint16_t bus_settle;
    std::uint16_t write_cycle;
    std::uint16_t reset_low;       // waited ten times
    std::uint16_t reset_high;      // waited ten times; 0: no second wait
    std::uint16_t bit_setup;
    std::uint16_t bit_clock;
    std::uint16_t bit_sample;
    std::uint16_t prog_pulse;
};

// Where the deliverables' pager images differ; model/image_map.h has where each field lies.
struct image_layout {
    std::uint8_t hello1_bytes;      // line 1 from the hello field's first byte
    std::uint8_t hello2_bytes;      // line 2 right after it; zeros to the field's end
    std::uint8_t title_bytes;       // hex-pair bytes of each title; the rest of its field 0
    std::uint8_t alerttime_offset;  // added to alerttime in its byte
    bool language_and_alert;        // the language and alert bytes carry them; else 0
    bool fixed_display_bytes;       // the call and numchar bytes are 1 instead of the flags and numchar
    bool recall_off_value;          // recall time 0 is OFF (0 s) instead of 30 s
    bool rangehold_byte;            // the recallact byte carries the range hold-time instead
};

// The numbers of the messages in VariantProfile::messages, by what they say. The tables keep the
// numbers; the code uses these names.
struct msgno {
    enum value : std::uint8_t {
        bar = 1,                  // the command bar
        exit_question = 2,
        reading = 3,
        writing = 4,
        verifying = 5,
        save_name = 7,
        saving = 8,
        file_exists = 9,
        load_name = 10,
        loading = 11,
        address_range = 12,       // encoder results 0..3
        same_address = 13,        // encoder results 4..6
        no_supply = 14,
        frames = 15,              // encoder results 7, 8
        drops_before_write = 16,
        drops_before_save = 17,
        not_public_active = 19,   // the alarm of a key that cannot act
        private_only = 20,
        drops_corrected = 21,
        zero_length = 23,
        drop_stays_inactive = 24,
    };
};

struct VariantProfile {
    std::string_view program;       // "kaprog"
    std::string_view model;         // "TAV21KA"
    std::string_view version;       // "V2 (990301)"
    std::string_view title_line;    // written at (2, 2)
    bool title_decoration;          // the suit glyphs and the greeting on the title line
    bool has_pcf5001_mode;          // "5001" starts the decoder bit editor instead of ending
    bool raise_lower_case;          // the main loop turns "a".."z" into "A".."Z"
    bool has_colour5;               // blue on cyan for texts shown as characters
    bool address_with_frame;        // page 1 shows " (n)" after each address
    bool titles_as_chars;           // titles and hello lines are typed and shown as characters
    bool yes_by_char;               // "Y" or "y" by character; otherwise only the code 0x1559
    bool partner_rules;             // keypad address steps and partner frames; else the fixed base

    bool any_space_toggles;         // Tab, Enter, Ctrl+J/K/L toggle as Space does
    bool keypad_address_steps;      // keypad + - * and / step the address under the cursor
    bool arrow_lock_in_incre;       // arrows do nothing while the write format increments
    bool zero_length_refusal;       // leaving an active drop's length at 00 is refused
    bool drop_check_to_first_inactive;  // the total is walked up to the first inactive drop
    bool drop_autocorrect;          // a failed check offers the correction

    std::uint8_t title_digits;      // editable title positions: hex digits, or characters
    std::uint8_t pgdn_incre_mode;   // where PgDn lands while the write format increments
    std::uint8_t pgdn_incre_modelr;
    std::span<const vmove> down_moves;
    std::span<const vmove> up_moves;
    std::span<const hmove> side_moves;
    std::uint8_t page1_rule_length;        // the line of "-" under the addresses
    std::string_view length_label;         // the mail-drop length label of page 1
    std::array<page_line, 20> page2_lines;
    std::span<const page2_field> page2_fields;  // in drawing order

    std::array<std::string_view, 25> messages;  // by msgno; empty: not used (1 is the bar)
    std::string_view write_error_text;          // after " Saving to file... "
    bool supply_error_ends;                     // the key after "no supply" ends the program

    text_table text_msgtype, text_pnenable, text_boxactive;

    image_layout layout;
    std::uint16_t readback_length;  // image bytes read back and compared
    timing_counts timing;

    PagerConfig defaults;
};

}  // namespace pgm
