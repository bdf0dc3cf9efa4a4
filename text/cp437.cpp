// The code page 437 glyph table. One table serves both ways; typing a character is rare enough
// that the reverse look-up can search it.
#include "text/cp437.h"

#include <array>

namespace pgm {

namespace {

// Bytes 0x00..0x1F and 0x7F..0xFF; 0x20..0x7E are ASCII.
constexpr std::array<char32_t, 32> low_glyphs = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

constexpr std::array<char32_t, 129> high_glyphs = {
    U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

struct drawn_as {
    char32_t glyph;
    char letter;
};

// Corners, tees and lines in their single, double and mixed forms, then the shades, blocks and
// the few symbols the set has.
constexpr drawn_as line_drawing[] = {
    {U'┌', 'l'}, {U'╔', 'l'}, {U'╒', 'l'}, {U'╓', 'l'}, {U'┐', 'k'}, {U'╗', 'k'}, {U'╕', 'k'}, {U'╖', 'k'},
    {U'└', 'm'}, {U'╚', 'm'}, {U'╘', 'm'}, {U'╙', 'm'}, {U'┘', 'j'}, {U'╝', 'j'}, {U'╛', 'j'}, {U'╜', 'j'},
    {U'├', 't'}, {U'╠', 't'}, {U'╞', 't'}, {U'╟', 't'}, {U'┤', 'u'}, {U'╣', 'u'}, {U'╡', 'u'}, {U'╢', 'u'},
    {U'┬', 'w'}, {U'╦', 'w'}, {U'╤', 'w'}, {U'╥', 'w'}, {U'┴', 'v'}, {U'╩', 'v'}, {U'╧', 'v'}, {U'╨', 'v'},
    {U'┼', 'n'}, {U'╬', 'n'}, {U'╪', 'n'}, {U'╫', 'n'}, {U'─', 'q'}, {U'═', 'q'}, {U'│', 'x'}, {U'║', 'x'},
    {U'░', 'a'}, {U'▒', 'a'}, {U'▓', 'a'}, {U'█', '0'}, {U'▄', '0'}, {U'▌', '0'}, {U'▐', '0'}, {U'▀', '0'},
    {U'■', '0'}, {U'♦', '`'}, {U'°', 'f'}, {U'±', 'g'}, {U'≤', 'y'}, {U'≥', 'z'}, {U'π', '{'}, {U'£', '}'},
    {U'•', '~'}, {U'∙', '~'}, {U'·', '~'}, {U'→', '+'}, {U'←', ','}, {U'↑', '-'}, {U'↓', '.'},
};

}  // namespace

char line_drawing_letter(char32_t glyph) {
    for (const drawn_as& d : line_drawing)
        if (d.glyph == glyph) return d.letter;
    return 0;
}

char32_t cp437_to_unicode(std::uint8_t byte) {
    if (byte < 0x20) return low_glyphs[byte];
    if (byte < 0x7F) return byte;
    return high_glyphs[byte - 0x7F];
}

int unicode_to_cp437(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
    // Greek beta and mu are what keyboards type for the PC's sharp s and micro sign.
    if (c == U'β') return 0xE1;
    if (c == U'μ') return 0xE6;
    for (int b = 1; b < 0x20; ++b)
        if (low_glyphs[static_cast<std::size_t>(b)] == c) return b;
    for (std::size_t i = 0; i < high_glyphs.size(); ++i)
        if (high_glyphs[i] == c) return static_cast<int>(0x7F + i);
    return -1;
}

}  // namespace pgm
