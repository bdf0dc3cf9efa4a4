// Where the operator is: the field under the cursor, the command in progress, the key in hand,
// and the scratch values the editors and the address rules keep between their steps.
#pragma once

#include <array>
#include <cstdint>

namespace pgm {

struct EditorState {
    std::uint8_t work = 0;       // 0 navigation, 1 field editing, 2 command
    std::uint8_t mode = 0;       // field number: below 10 page 1, from 10 on page 2
    std::uint8_t submode = 0;    // instance of the field
    std::uint8_t digit = 0;      // character position in a text field
    std::uint8_t modelr = 'L';   // page-2 column last moved into: 'L' or 'R'
    std::uint8_t commode = 0;    // command state; 255 ends the program
    std::uint16_t keycode = 0;   // BIOS key code being handled
    std::uint16_t typed_keycode = 0;  // the same key before lower case was raised
    std::uint8_t filedigit = 0;  // position in the file name being typed
    std::array<char, 43> filename{};
    std::uint8_t xmode = 0;      // decoder bit editor: bit and row cursor
    std::uint8_t ymode = 0;
};

// The editors' scratch fields, kept across the steps of one key.
struct editor_scratch {
    std::uint8_t m = 0;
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
