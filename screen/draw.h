// Drawing primitives over the programmer's screen: the colour numbers, text at the cursor, the
// double-line box and the separator lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/programmer.h"

namespace pgm {

// Sets the whole text attribute from a colour number 0..5; other numbers change nothing, and so
// does 5 in a deliverable without it.
void color(programmer& p, std::uint8_t colnum);

// Text at the cursor in the current colour.
void cputs(programmer& p, std::string_view s);
// A NUL-terminated field, never read past its buffer.
void cputs_field(programmer& p, const char* data, std::size_t size);
template <std::size_t N>
void cputs_field(programmer& p, const std::array<char, N>& a) { cputs_field(p, a.data(), N); }

void gotoxy(programmer& p, int x, int y);

// A double-line box; nothing when x1 >= x2 or y1 >= y2.
void dispborder(programmer& p, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);

// A separator line of 79 characters from column 1 of `row`, its ends joining the frame.
void separator_line(programmer& p, int row, separator kind);

// " SIMULATED PAGER " in red from (x, y) when the programmer talks to the simulated pager, so no
// one takes a simulated write for a real one. Leaves colour 2.
void mark_simulated(programmer& p, int x, int y);

// The row of a text table, or a marker of the table's width for a value outside it (a value
// that came from a file or a pager): never a row outside the table.
std::string table_row(text_table table, std::uint8_t value);

}  // namespace pgm
