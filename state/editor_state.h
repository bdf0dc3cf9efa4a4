// Where the operator is: the field under the cursor, the command in progress, the key in hand,
// and the scratch values the editors and the address rules keep between their steps.
#pragma once

#include <array>
#include <cstdint>

namespace pgm {

// `work`: the handler the key loop gives a key to.
struct work_mode {
    enum value : std::uint8_t { navigation = 0, field_editing = 1, command = 2 };
};

// `commode`: the states of the command machines (the pages' and the decoder bit editor's).
struct com {
    enum value : std::uint8_t {
        exit_question = 0,        // runs at once: shows the question
        exit_answer = 1,          // yes ends the program, any other key goes back
        read = 2,                 // pager (or decoder) read, at once
        write = 3,                // pager (or decoder) write with verification, at once
        result_shown = 4,         // the key after a result brings the command bar back
        save = 6,                 // encodes, then asks for the file name
        save_name = 7,
        overwrite_answer = 8,
        load = 9,                 // asks for the file name
        load_name = 10,
        end_after_key = 11,       // after the supply error where it ends the program
        drops_before_write = 12,  // the mail-drop question, then its answer
        drops_write_answer = 13,
        drops_before_save = 14,
        drops_save_answer = 15,
        end = 255,                // the key loop ends
    };
};

// The field numbers of page 1 in `mode`; from page2_first on, the profile's page-2 fields.
struct page1_field {
    enum value : std::uint8_t { pn = 0, msgtype = 1, pnenable = 2, title = 3, length = 4, active = 5 };
};
inline constexpr std::uint8_t page2_first = 10;

struct EditorState {
    work_mode::value work = work_mode::navigation;
    std::uint8_t mode = 0;       // field number: page1_field, or from page2_first on page 2
    std::uint8_t submode = 0;    // instance of the field
    std::uint8_t digit = 0;      // character position in a text field
    std::uint8_t modelr = 'L';   // page-2 column last moved into: 'L' or 'R'
    com::value commode = com::exit_question;
    std::uint16_t keycode = 0;   // BIOS key code being handled
    std::uint16_t typed_keycode = 0;  // the same key before lower case was raised
    std::uint8_t filedigit = 0;  // position in the file name being typed
    std::array<char, 43> filename{};
    std::uint8_t xmode = 0;      // decoder bit editor: bit and row cursor
    std::uint8_t ymode = 0;
};

// The editors' scratch fields, kept across the steps of one key.
struct editor_scratch {
    std::uint8_t mode_temp = 0;
    std::uint8_t submode_temp = 0;
    std::uint8_t curr_oldlen = 0;
    std::uint8_t curr_newlen = 0;
    std::uint8_t else_len = 0;
    std::uint8_t temp_digit = 0;
    std::array<char, 3> temp_length{};
    std::uint8_t temp_length_drop = 0xFF;  // the drop temp_length was taken from; none yet
};

}  // namespace pgm
