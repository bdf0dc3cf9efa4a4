// The two configuration pages: their fixed texts and every value at its field's position.
#pragma once

#include <cstdint>

#include "state/programmer.h"

namespace pgm {

// Clears the screen and draws the current page's frame, title, labels and the command bar.
void dispmenu(programmer& p);

// Draws every value of the current page; leaves mode at the page's first field (0 or 10),
// submode and digit at 0, and colour 1.
void dispconfig(programmer& p);

// An address at the cursor: its digits, and in deliverables that show it " (n)" with its frame.
void print_address(programmer& p, const Structaddr& a);

// `n` hex digits shown as n / 2 characters, ending early at a 0x00 byte.
void print_hex_title(programmer& p, const char* hex, std::int16_t n);

// The value of one page-2 field at the cursor, as the page shows it.
void print_page2_value(programmer& p, const page2_field& f);

// The value of one page-1 field (mode 0..5, instance submode) at the cursor, as the page shows it.
void print_page1_value(programmer& p, std::uint8_t mode, std::uint8_t submode);

}  // namespace pgm
