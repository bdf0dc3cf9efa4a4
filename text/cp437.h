// Code page 437, the PC's character set, against Unicode: the screen bytes as glyphs for the
// terminal, and typed characters back into bytes.
#pragma once

#include <cstdint>

namespace pgm {

// The glyph the PC shows for a byte; control bytes are their pictures (0x04 is a diamond),
// 0x00 shows as a blank and 0xFF as a no-break space.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte showing the character, or -1 when code page 437 has no such glyph.
int unicode_to_cp437(char32_t c);

// For a terminal whose character set is not UTF-8: the letter of the VT100 line-drawing set
// (terminfo's acsc: 'l' the upper left corner, 'q' a horizontal line ...) that draws the glyph
// nearest, double lines as single ones; 0 when the set has none.
char line_drawing_letter(char32_t glyph);

}  // namespace pgm
