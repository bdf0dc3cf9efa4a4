// The decoder bit editor of kaprog01: its screen, the bit keys, and writes and reads against the
// simulated decoder.
#include <gtest/gtest.h>

#include "term/keys.h"
#include "profiles/kaprog01.h"
#include "tests/harness.h"

namespace pgm::test {
namespace {

constexpr std::uint16_t U = key::up, D = key::down, L = key::left, R = key::right, SP = key::space;
constexpr std::uint16_t one = 0x0231, zero = 0x0B30;
using entry = running_program::entry;

struct bit_editor : running_program {
    explicit bit_editor(sim_faults f = {}) : running_program(kaprog01_profile, f, entry::decoder_bit_editor) {}
    std::string bits(int n) { return text(10 + n, 25, pcf_array_bits); }
    std::string message() { return text(16, 12, 56); }
};

TEST(bit_editor, screen_at_start) {
    bit_editor ed;
    EXPECT_EQ(ed.text(7, 25, 36), "- PCF5001 EEPROM PROGRAMMER -    TAV");
    EXPECT_EQ(ed.screen().at(25, 7).attr, 0x07);
    EXPECT_EQ(ed.screen().at(58, 7).attr, 0x0C);
    EXPECT_EQ(ed.text(9, 16, 40), "         0         1         2         3");
    EXPECT_EQ(ed.text(10, 16, 47), "Bit    : 01234567890123456789012345678901234567");
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(ed.text(10 + n, 16, 47), "Array " + std::to_string(n) + ": " + std::string(pcf_array_bits, '0'));
    EXPECT_EQ(ed.text(6, 11, 1), "\xC9");
    EXPECT_EQ(ed.text(19, 68, 1), "\xBC");
    EXPECT_EQ(ed.text(15, 11, 58), "\xC7" + std::string(56, '\xC4') + "\xB6");
    EXPECT_EQ(ed.text(18, 14, 51), "[SP] SELECT  [F1] WR 5001  [F2] RD 5001  [ESC] EXIT");
    EXPECT_EQ(ed.screen().at(14, 18).attr, 0x0C);
    EXPECT_EQ(ed.screen().at(18, 18).attr, 0x07);
    EXPECT_EQ(ed.cursor(), (cell_pos{25, 11}));
}

TEST(bit_editor, bit_keys_and_moves) {
    bit_editor ed;
    ed.type({D, L});  // array 2, bit 37
    ed.type({one});
    EXPECT_EQ(ed.prog().rarray2[37], 1);
    EXPECT_EQ(ed.cursor(), (cell_pos{25, 12}));  // bit 0 of the same row
    ed.type({0x4F31, 0x4F31, L, zero, SP, SP});  // keypad 1 with NumLock, then 0, toggled twice
    EXPECT_EQ(ed.bits(2).substr(0, 2), "10");
    EXPECT_EQ(ed.cursor(), (cell_pos{27, 12}));  // Space leaves the cursor
    ed.type({U, U, R});
    EXPECT_EQ(ed.cursor(), (cell_pos{28, 13}));  // array 1 wraps up to array 3
    ed.type({D});
    EXPECT_EQ(ed.cursor(), (cell_pos{28, 11}));
    ed.type({key::end, key::insert, key::of_char('2')});  // keypad without NumLock: nothing
    EXPECT_EQ(ed.bits(1), std::string(pcf_array_bits, '0'));
}

TEST(bit_editor, write_verifies_and_read_shows_the_decoder) {
    bit_editor ed;
    ed.type({one, R, one});
    ed.type({key::f1});
    EXPECT_EQ(ed.message().substr(2, 15), "Verifying...ok!");
    EXPECT_EQ(ed.pager().decoder_arrays[0][0], 1);
    EXPECT_EQ(ed.pager().decoder_arrays[0][2], 1);
    EXPECT_TRUE(ed.pager().violations.empty());
    ed.type({SP});  // only brings the bar back
    EXPECT_EQ(ed.prog().rarray1[0], 1);
    ed.pager().decoder_arrays[2][5] = 1;
    ed.type({key::f2});
    EXPECT_EQ(ed.message().substr(2, 23), "Read from PCF5001...ok!");
    EXPECT_EQ(ed.bits(3).substr(0, 6), "000001");
    EXPECT_EQ(ed.cursor(), (cell_pos{25, 11}));
}

TEST(bit_editor, a_key_typed_during_a_write_is_kept) {
    bit_editor ed;
    ed.type_ahead({key::f1, SP});
    EXPECT_EQ(ed.text(18, 14, 4), "[SP]");
    EXPECT_EQ(ed.message(), std::string(56, ' '));  // the key brought the bar back
    EXPECT_EQ(ed.prog().rarray1[0], 0);             // and did not toggle
}

TEST(bit_editor, faults_and_the_exit) {
    bit_editor absent({.decoder_absent = true});
    absent.type({one, key::f1});
    EXPECT_EQ(absent.message().substr(2, 17), "Verifying...fail!");

    // The supply error waits for a key and returns to the bits, as they were edited.
    for (std::uint16_t command : {key::f1, key::f2}) {
        bit_editor unplugged({.no_supply = true});
        unplugged.type({one, command});
        EXPECT_EQ(unplugged.message().substr(2, 22), "No power supply error!");
        unplugged.type({SP});
        EXPECT_FALSE(unplugged.ended());
        EXPECT_EQ(unplugged.text(18, 14, 4), "[SP]");
        EXPECT_EQ(unplugged.prog().rarray1[0], 1);
    }

    bit_editor ed;
    ed.type({key::esc});
    EXPECT_EQ(ed.message().substr(2, 11), "Exit? (Y/N)");
    ed.type({key::of_char('n')});
    EXPECT_FALSE(ed.ended());
    ed.type({key::esc, key::of_char('y')});
    EXPECT_TRUE(ed.ended());
}

}  // namespace
}  // namespace pgm::test
