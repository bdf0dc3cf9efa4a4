// The platform layer without a terminal: the code page 437 glyph map, the terminal key decoder
// and the clipping rules of the virtual screen.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "term/keys.h"
#include "term/term_keys.h"
#include "term/vscreen.h"

namespace pgm {
namespace {

// ---- code page 437 ----

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
    // Starts at 1 because byte 0x00 is shown as a space, and a space has to go back to 0x20, so
    // 0x00 cannot round-trip. Passing for the other 255 bytes also proves that no two of them
    // share a glyph. The counter is an int: an 8-bit one would wrap from 0xFF to 0 and the loop
    // would never end.
    for (int b = 1; b <= 0xFF; ++b)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(b))), b) << "byte " << b;
}

TEST(Cp437, KnownGlyphs) {
    // 0x00 gives a plain space but 0xFF a no-break space. Were both plain, 0xFF would lose its own
    // way back from Unicode.
    struct { std::uint8_t byte; char32_t glyph; } cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x04, U'♦'}, {0x05, U'♣'}, {0x06, U'♠'}, {0x18, U'↑'},
        {0x1B, U'←'}, {0x41, U'A'}, {0x7F, U'⌂'}, {0x82, U'é'}, {0xB6, U'╢'}, {0xBA, U'║'},
        {0xC4, U'─'}, {0xC7, U'╟'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xE1, U'ß'}, {0xFF, U'\u00A0'},
    };
    // The cast to int makes a failure print the byte's number; a uint8_t streams as a raw
    // character.
    for (const auto& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << "byte " << int(c.byte);
}

// Where the terminal is not UTF-8: every frame, shade and block byte (0xB0..0xDF) has a line-
// drawing letter, the corners and lines the right ones; letters and digits have none.
TEST(Cp437, FramesHaveTheTerminalsLineDrawing) {
    for (int b = 0xB0; b <= 0xDF; ++b)
        EXPECT_NE(line_drawing_letter(cp437_to_unicode(static_cast<std::uint8_t>(b))), 0) << "byte " << b;
    // Several bytes may share a letter, since the terminal's set has single lines only: the double
    // corner 0xC9 and the single corner 0xDA both give 'l', and 0xCD and 0xC4 both give 'q'. The
    // mapping therefore cannot be reversed. The diamond 0x04 lies outside the frame range and
    // still has a letter.
    struct { std::uint8_t byte; char letter; } cases[] = {
        {0xC9, 'l'}, {0xBB, 'k'}, {0xC8, 'm'}, {0xBC, 'j'}, {0xCC, 't'}, {0xB9, 'u'},
        {0xCD, 'q'}, {0xBA, 'x'}, {0xDA, 'l'}, {0xD9, 'j'}, {0xC4, 'q'}, {0xB3, 'x'},
        {0xCE, 'n'}, {0xCB, 'w'}, {0xCA, 'v'}, {0xB1, 'a'}, {0xDB, '0'}, {0x04, '`'},
    };
    for (const auto& c : cases) EXPECT_EQ(line_drawing_letter(cp437_to_unicode(c.byte)), c.letter) << "byte " << int(c.byte);
    // 0 is the answer for "no letter", so a caller must test for it before sending the result to a
    // terminal.
    for (char32_t g : {U'A', U'0', U'é', U' '}) EXPECT_EQ(line_drawing_letter(g), 0);
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoByte) {
    // -1 lies outside 0..0xFF, so it cannot be mistaken for a byte as long as the result is not
    // narrowed to eight bits before the test.
    EXPECT_EQ(unicode_to_cp437(U'€'), -1);
    EXPECT_EQ(unicode_to_cp437(U'\u0000'), -1);
    EXPECT_EQ(unicode_to_cp437(U'\n'), -1);
}

// A glyph of any other width than one column would shift the rest of its row on the terminal.
TEST(Cp437, EveryGlyphIsOneColumnWide) {
    // wcwidth answers according to LC_CTYPE, and in the plain C locale it does not know the box
    // and symbol glyphs. A machine without this locale skips the test instead of failing it.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int b = 0; b <= 0xFF; ++b)
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(cp437_to_unicode(static_cast<std::uint8_t>(b)))), 1) << "byte " << b;
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // loop uses EXPECT, not ASSERT, so a failing byte still gets here.
    std::setlocale(LC_CTYPE, "C");
}

// ---- terminal key decoder ----

std::vector<std::uint16_t> drain(term_key_decoder& d) {
    // Takes finished keys until the queue is empty. Bytes held for an unfinished sequence stay in
    // the decoder, so a test can drain, feed the rest and drain again.
    std::vector<std::uint16_t> keys;
    while (auto k = d.take()) keys.push_back(*k);
    return keys;
}

// What arrives in one read, followed by the ESC timeout.
std::vector<std::uint16_t> decode_then_idle(const std::string& bytes) {
    term_key_decoder d;
    d.feed(bytes);
    d.idle();
    return drain(d);
}

// In the expected codes the low byte is the character where the key yields one: 0x1E61 for "a"
// (0x61), 0x1579 for "y". With Alt it is 0, so Alt+y is 0x1500 and does not compare equal to a
// typed y. The bytes are built from string literals, which end at the first NUL, so a case cannot
// contain a zero byte.
struct key_case {
    const char* name;
    std::string bytes;
    std::vector<std::uint16_t> keys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// key_case. Without it a parameter is printed as a dump of the object's raw bytes.
void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

using V = std::vector<std::uint16_t>;

// Complete input: no timeout is needed for any of these to come out.
const key_case complete_cases[] = {
    {"lower a", "a", {0x1E61}},
    {"upper Y", "Y", {key::upper_y}},
    {"lower y", "y", {0x1579}},
    {"slash", "/", {key::slash}},
    {"space and digit", " 7", {key::space, 0x0837}},
    {"CR is Enter", "\r", {key::enter}},
    {"LF is Ctrl+J", "\n", {key::ctrl_j}},
    {"tab", "\t", {key::tab}},
    {"DEL is Backspace", "\x7f", {key::backspace}},
    {"BS is Backspace", "\b", {key::backspace}},
    {"Ctrl+K", "\x0b", {key::ctrl_k}},
    {"Ctrl+L", "\x0c", {key::ctrl_l}},
    {"Ctrl+C", "\x03", {0x2E03}},
    {"Ctrl+Z", "\x1a", {0x2C1A}},
    {"CSI arrows", "\033[A\033[B\033[D\033[C", {key::up, key::down, key::left, key::right}},
    {"SS3 arrows", "\033OA\033OB\033OD\033OC", {key::up, key::down, key::left, key::right}},
    {"arrow with modifier", "\033[1;5A", {key::up}},
    {"rxvt shifted arrow", "\033[b", {key::down}},
    {"home and end", "\033[H\033[F\033OH\033OF", {key::home, key::end, key::home, key::end}},
    {"home and end by number", "\033[1~\033[7~\033[4~\033[8~", {key::home, key::home, key::end, key::end}},
    {"editing keys", "\033[2~\033[3~\033[5~\033[6~", {key::insert, key::del, key::pgup, key::pgdn}},
    {"modified delete", "\033[3;2~", {key::del}},
    {"rxvt shifted insert", "\033[2$", {key::insert}},
    {"F1-F4 SS3", "\033OP\033OQ\033OR\033OS", {key::f1, key::f2, key::f3, key::f4}},
    {"F1-F4 by number", "\033[11~\033[12~\033[13~\033[14~", {key::f1, key::f2, key::f3, key::f4}},
    {"F1 with modifier", "\033[1;2P", {key::f1}},
    {"Linux console F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E", {key::f1, key::f2, key::f3, key::f4, 0x3F00}},
    {"F5-F10", "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~", {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
    {"F11 F12", "\033[23~\033[24~", {0x8500, 0x8600}},
    {"keypad operators", "\033Ok\033Om\033Oj\033Oo", {key::kp_plus, key::kp_minus, key::kp_star, key::slash}},
    {"keypad enter and point", "\033OM\033On", {key::enter, 0x532E}},
    {"keypad digits", "\033Op\033Oq\033Or\033Os\033Ot\033Ou\033Ov\033Ow\033Ox\033Oy",
     {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939}},
    {"Alt+y is no yes", "\033y", {0x1500}},
    {"Alt+Y", "\033Y", {0x1500}},
    {"Alt+number row", "\0331\033=", {0x7800, 0x8300}},
    {"ESC ESC then a key", "\033\033[A", {key::esc, key::up}},
    {"shift+tab", "\033[Z", {0x0F00}},
    {"UTF-8 e acute", "\xc3\xa9", {0x0082}},
    {"UTF-8 box corner", "\xe2\x95\x94", {0x00C9}},
    {"UTF-8 no-break space", "\xc2\xa0", {0x00FF}},
    {"UTF-8 outside the code page dropped", "\xe2\x82\xac" "a", {0x1E61}},
    {"UTF-8 control picture dropped", "\xe2\x99\xa6" "a", {0x1E61}},
    {"UTF-8 overlong dropped", "\xc0\xaf\xe0\x80\xaf" "a", {0x1E61}},
    {"UTF-8 cut off by a key", "\xe2\x95" "a", {0x1E61}},
    {"stray continuation byte", "\x95" "a", {0x1E61}},
    {"unknown CSI dropped whole", "\033[99~\033[1;5Xb", {0x3062}},
    {"mouse report dropped whole", "\033[<0;12;5Mb", {0x3062}},
    {"overlong CSI dropped whole", "\033[11111111111111111111111111111~b", {0x3062}},
    {"unknown SS3 dropped whole", "\033OXb", {0x3062}},
    {"sequence cut off by Enter", "\033[1;\r", {key::enter}},
    {"sequence cut off by ESC", "\033[1\033[B", {key::down}},
};

class CompleteInput : public ::testing::TestWithParam<key_case> {};

TEST_P(CompleteInput, DecodesWithoutWaiting) {
    const key_case& c = GetParam();
    term_key_decoder d;
    d.feed(c.bytes);
    // Asked while the decoded keys are still queued: mid_sequence is about held bytes only, not
    // about keys waiting to be taken.
    EXPECT_FALSE(d.mid_sequence());
    EXPECT_EQ(drain(d), c.keys);
}

// Any byte boundary may fall between two reads of the terminal.
TEST_P(CompleteInput, DecodesTheSameSplitAnywhere) {
    const key_case& c = GetParam();
    // Tries each inner boundary: "\033[A" is cut after 1 and after 2 bytes. A one-byte case has
    // none and passes without a check.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
        term_key_decoder d;
        d.feed(c.bytes.substr(0, cut));
        // Drained between the reads, so keys finished before the cut may come out early; only the
        // joined order counts. There is no idle() here: after a cut behind ESC it would settle
        // that ESC as a key of its own.
        V keys = drain(d);
        d.feed(c.bytes.substr(cut));
        V rest = drain(d);
        keys.insert(keys.end(), rest.begin(), rest.end());
        EXPECT_EQ(keys, c.keys) << "split after " << cut << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(TermKeys, CompleteInput, ::testing::ValuesIn(complete_cases),
                         [](const auto& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores, so
                             // "Alt+Y" becomes "Alt_Y". Two case names that differ only in
                             // punctuation would collide, and GoogleTest refuses duplicates.
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Input that only the ESC timeout completes: the keys before it and those it settles.
TEST(TermKeys, TimeoutSettlesWhatIsHeld) {
    struct {
        const char* name;
        std::string bytes;
        V before, after;
    } cases[] = {
        {"lone ESC", "\033", {}, {key::esc}},
        {"key then lone ESC", "a\033", {0x1E61}, {key::esc}},
        {"two ESCs", "\033\033", {key::esc}, {key::esc}},
        {"Alt+[", "\033[", {}, {0x1A00}},
        {"Alt+O", "\033O", {}, {0x1800}},
        {"cut-off CSI dropped", "\033[1;5", {}, {}},
        {"cut-off Linux F-key dropped", "\033[[", {}, {}},
        {"cut-off UTF-8 dropped", "\xe2\x95", {}, {}},
    };
    for (const auto& c : cases) {
        term_key_decoder d;
        d.feed(c.bytes);
        EXPECT_TRUE(d.mid_sequence()) << c.name;
        // Drained before idle(), so that the second list holds only what the timeout settled. With
        // two ESCs the second one releases the first at once and is then held itself.
        EXPECT_EQ(drain(d), c.before) << c.name << ": before the timeout";
        // The timeout reads a bare ESC [ as Alt+[, but once parameters have followed, as in ESC [
        // 1 ; 5, the held bytes yield no key.
        d.idle();
        EXPECT_FALSE(d.mid_sequence()) << c.name;
        EXPECT_EQ(drain(d), c.after) << c.name << ": after the timeout";
    }
}

TEST(TermKeys, EscTimeoutThenBracketIsTwoKeys) {
    term_key_decoder d;
    d.feed("\033");
    d.idle();
    d.feed("[A");
    // The same three bytes without the timeout are one up arrow. The parentheses keep the commas
    // in the braces from splitting the macro's arguments.
    EXPECT_EQ(drain(d), (V{key::esc, 0x1A5B, 0x1E41}));
}

TEST(TermKeys, IdleWithNothingHeldDoesNothing) {
    // The arrow is complete when its last byte arrives, so a timeout after it must not add an ESC.
    EXPECT_EQ(decode_then_idle("\033[A"), V{key::up});
    EXPECT_EQ(decode_then_idle(""), V{});
}

TEST(TermKeys, KeysComeOutOneAtATimeInOrder) {
    term_key_decoder d;
    d.feed("y\033OA");
    EXPECT_TRUE(d.has_key());
    EXPECT_EQ(d.take(), 0x1579);
    EXPECT_EQ(d.take(), key::up);
    EXPECT_FALSE(d.has_key());
    EXPECT_EQ(d.take(), std::nullopt);
}

TEST(TermKeys, ResetForgetsKeysAndHeldBytes) {
    term_key_decoder d;
    d.feed("ab\033[1");
    // Two keys are queued and ESC [ 1 is held at this point; reset has to drop both kinds of
    // state.
    d.reset();
    EXPECT_FALSE(d.has_key());
    EXPECT_FALSE(d.mid_sequence());
    d.feed("A");  // the rest of the forgotten sequence is a plain letter now
    EXPECT_EQ(drain(d), V{0x1E41});
}

// ---- virtual screen ----

TEST(Vscreen, OutputPastColumn80IsDropped) {
    vscreen s;
    s.gotoxy(78, 3);
    s.write("abcdef");
    // The argument order differs: text takes row, column, length, while gotoxy and at take column,
    // then row. All count from 1.
    EXPECT_EQ(s.text(3, 78, 3), "abc");
    EXPECT_EQ(s.at(1, 4).ch, ' ') << "nothing wraps onto the next row";
    // a, b and c fill columns 78 to 80 and the cursor stops at 81, one past the edge; the dropped
    // d, e and f do not move it further. Only writing gets it there, as gotoxy refuses column 81.
    EXPECT_EQ(s.cursor(), (cell_pos{81, 3}));
}

TEST(Vscreen, GotoxyOutsideTheScreenIsIgnored) {
    const cell_pos outside[] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-5, -5}};
    for (const cell_pos& p : outside) {
        vscreen s;
        // A valid position first, away from the corners, so that ignoring the bad move can be told
        // from clamping it or going home.
        s.gotoxy(10, 5);
        s.gotoxy(p.x, p.y);
        EXPECT_EQ(s.cursor(), (cell_pos{10, 5})) << p.x << "," << p.y;
    }
}

TEST(Vscreen, ClearFillsWithTheCurrentAttribute) {
    vscreen s;
    // Puts text on the screen and moves the cursor, so that clear has something to erase and a
    // cursor to send home.
    s.write("xyz");
    s.set_attr(0x31);
    s.clear();
    EXPECT_EQ(s.at(1, 1), (cell{' ', 0x31}));
    // Opposite corners, 1,1 and 80,25, show that the fill reaches the last cell.
    EXPECT_EQ(s.at(80, 25), (cell{' ', 0x31}));
    EXPECT_EQ(s.cursor(), (cell_pos{1, 1}));
}

}  // namespace
}  // namespace pgm
