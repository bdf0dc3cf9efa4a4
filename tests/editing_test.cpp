// Editing driven through the main loop: navigation, both field editors, the address rules and
// the input primitives, checked on the virtual screen and in the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/keys.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "tests/harness.h"

namespace pgm::test {
namespace {

constexpr std::uint16_t U = key::up, D = key::down, L = key::left, R = key::right, SP = key::space,
                        PD = key::pgdn, PU = key::pgup, ENT = key::enter, TAB = key::tab;

// n must not be negative: the cast would turn it into a huge size.
std::vector<std::uint16_t> times(int n, std::uint16_t k) { return std::vector<std::uint16_t>(static_cast<std::size_t>(n), k); }

// Joins scripts. A bare brace list cannot be an operand, which is why callers wrap a list in times
// or name the vector type. The left operand is taken by value, so the caller's script stays
// unchanged.
std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes exactly seven characters and does not look for the terminator, so a NUL among the digits
// would show up in the comparison.
std::string pn(running_program& prog, int i) { return std::string(prog.prog().cfg.address[i].pn.data(), 7); }
std::string length(running_program& prog, int j) { return std::string(prog.prog().cfg.pubbox[j].length.data(), 2); }
// The bar doubles as the sign that no question or message is waiting for a key.
bool bar_shown(running_program& prog) { return message_is(prog, " [SP] SELECT"); }

// One script and the cell it must end on; x is the column and y the row, both for the page the
// script finishes on.
struct cursor_case {
    const char* name;
    const VariantProfile& prof;
    std::vector<std::uint16_t> keys;
    int x, y;
};

// Where the cursor lands after a script, in every deliverable where the moves differ.
TEST(navigation, cursor_lands_where_the_moves_say) {
    // The first case as an example: three Rights go to address 4 at column 65, two Downs to rows 6
    // and 7, and the third Down enters the drops, which stand in three columns at 17, 36 and 55,
    // so it lands on 55, row 9. In the kaprog display grid, four functions for four addresses make
    // sixteen cells: the sixteenth Down from Recall time reaches the last one, the seventeenth
    // leaves for the hello line.
    const cursor_case cases[] = {
        {"ACTIVE of address 4, Down: title of drop 2", kaprog_profile, {R, R, R, D, D, D}, 55, 9},
        {"PN of address 4, Up: ACTIVE of drop 11", mprog_profile, {R, R, R, U}, 55, 21},
        {"PN of address 1, Up: ACTIVE of drop 9", kaprog01_profile, {U}, 17, 21},
        {"Right after drop 5 wraps to drop 3", kaprog_profile, {D, D, D, D, D, D, R, R, R}, 17, 12},
        {"Left before drop 9 wraps to drop 11", kaprog_profile, {U, U, U, L}, 55, 19},
        {"last drop row, Down: address row", kaprog_profile, {U, D}, 17, 5},
        {"Left on address 1 wraps to address 4", mprog_profile, {L}, 65, 5},
        {"page-2 text line: Right after the last digit wraps", kaprog_profile, {PD, L, R}, 23, 4},
        {"page-2 text line keeps the position on Right", kaprog_profile, {PD, R, R}, 25, 4},
        {"page-2 Up and Down reset the position", kaprog_profile, {PD, R, R, D}, 23, 5},
        {"kaprog: Down from progdis with L: the Language line", kaprog_profile, {PD, D, D, D, D}, 23, 9},
        {"kaprog: Left on Alert time: Repeat alert", kaprog_profile, {PD, D, D, D, D, R, L}, 23, 10},
        {"kaprog: Down from progdis with R: Alert time", kaprog_profile, {PD, D, D, D, D, R, U, D}, 60, 9},
        {"kaprog: Up from Alert time: progdis", kaprog_profile, {PD, D, D, D, D, R, U}, 23, 7},
        {"kaprog: Up from the first hello line with R: Testaddr", kaprog_profile, {PD, D, D, D, D, R, U, U, U, U, U}, 60, 15},
        {"kaprog: Down from Recall time: display type A of address 1", kaprog_profile, {PD, U, D}, 24, 19},
        {"kaprog: Down from Testaddr: display type A of address 3", kaprog_profile, {PD, D, D, D, D, R, D, D, D, D, D, D, D}, 54, 19},
        {"kaprog: grid Right moves to the next address", kaprog_profile, {PD, U, D, R}, 39, 19},
        {"kaprog: grid Up from address 3: Testaddr", kaprog_profile, {PD, U, D, R, R, U}, 60, 15},
        {"kaprog: grid Up from address 1: Recall time", kaprog_profile, {PD, U, D, U}, 23, 16},
        {"kaprog: after D of address 4 the first hello line", kaprog_profile, times(1, PD) + times(1, U) + times(17, D), 23, 4},
        {"kaprog: D of address 4 after sixteen Downs", kaprog_profile, times(1, PD) + times(1, U) + times(16, D), 69, 22},
        {"kaprog: Right from the last left row: Testaddr", kaprog_profile, {PD, U, U, R}, 60, 15},
        {"kaprog: Right from the Language line: Alert time", kaprog_profile, {PD, D, D, D, D, R}, 60, 9},
        {"mprog: Down from Unread reminder: hello line", mprog_profile, {PD, U, D}, 23, 4},
        {"mprog: Up from hello line: Unread reminder", mprog_profile, {PD, U}, 23, 16},
        {"mprog: Right from Language: Alert time", mprog_profile, {PD, D, D, D, D, R}, 60, 10},
        {"mprog: Up from Alert time: Unread reminder", mprog_profile, {PD, D, D, D, D, R, U}, 23, 16},
        {"mprog: Down from Testaddr: hello line", mprog_profile, {PD, D, D, D, D, R, U, R, D}, 23, 4},
        {"kaprog01: Down from the first hello line with R", kaprog01_profile, {PD, U, R, U, D}, 60, 15},
        {"kaprog01: Down from progdis: Repeat alert", kaprog01_profile, {PD, D, D, D, D}, 23, 9},
        {"kaprog01: Up from the first hello line: Recall time", kaprog01_profile, {PD, U}, 23, 15},
        {"kaprog01: Down from Recall time: display type 1A", kaprog01_profile, {PD, U, D}, 23, 18},
        {"kaprog01: Down from Testaddr: display type 3A", kaprog01_profile, {PD, U, R, D}, 53, 18},
        {"kaprog01: grid Left from address 1: address 4", kaprog01_profile, {PD, U, D, L}, 68, 18},
        {"kaprog01: grid Right from address 4: address 1", kaprog01_profile, {PD, U, D, L, R}, 23, 18},
        {"kaprog01: Down after the last cell: hello line", kaprog01_profile, times(1, PD) + times(1, U) + times(1, D) + times(1, L) + times(4, D), 23, 4},
        {"kaprog01: Up from address 3's first cell: Testaddr", kaprog01_profile, {PD, U, R, D, U}, 60, 15},
        {"kaprog01: Up from address 2's first cell: Recall time", kaprog01_profile, {PD, U, D, R, U}, 23, 15},
    };
    // Each script gets its own program, because the side last used on page 2 and the position in a
    // field influence later moves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        prog.type(c.keys);
        EXPECT_EQ(prog.cursor(), (cell_pos{c.x, c.y}));
    }
}

TEST(navigation, pgdn_lands_on_the_write_format_while_it_increments) {
    struct pgdn_case {
        const VariantProfile& prof;
        std::vector<std::uint16_t> to_incre;  // from the first field of page 2
        int x, y;
    };
    const pgdn_case cases[] = {
        {kaprog_profile, {D, D, D, D, D, D, D, SP}, 23, 12},
        {mprog_profile, {D, D, D, D, D, D, D, SP}, 23, 13},
        {kaprog01_profile, {D, D, D, D, D, D, SP}, 23, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prof.program);
        running_program prog(c.prof);
        prog.type(std::vector<std::uint16_t>{PD} + c.to_incre);
        EXPECT_EQ(prog.prog().cfg.wri_format, 1);
        // kaprog and mprog come back to the Write format line itself, rows 12 and 13; kaprog01
        // skips its own on row 11 and goes to the first display type.
        prog.type({PU, PD});
        EXPECT_EQ(prog.cursor(), (cell_pos{c.x, c.y}));
    }
}

TEST(navigation, kaprog01_arrows_do_nothing_while_the_write_format_increments) {
    running_program prog(kaprog01_profile);
    prog.type({PD, D, D, D, D, D, D, SP});  // Write format: INCRE1
    EXPECT_EQ(prog.text(11, 23, 6), "INCRE1");
    // The four arrows would cancel out if they worked, but Down then Left and Right would still
    // pass over other fields; the cursor and the format text must both be unchanged.
    prog.type({U, D, L, R});
    EXPECT_EQ(prog.cursor(), (cell_pos{23, 11}));
    EXPECT_EQ(prog.text(11, 23, 6), "INCRE1");
    // The field is still selected, so Space is the way out: back at NORMAL the arrows work again.
    prog.type({SP});  // back to NORMAL on the still selected field
    EXPECT_EQ(prog.text(11, 23, 6), "NORMAL");
    prog.type({D});
    EXPECT_EQ(prog.cursor(), (cell_pos{23, 12}));
}

TEST(navigation, keypad_steps_move_an_address_and_its_partner) {
    running_program prog(kaprog_profile);
    // A step of one on address 1 carries its new frame over to address 2: 2004008 plus frame 1 is
    // 2004009.
    prog.type({key::kp_plus});
    EXPECT_EQ(pn(prog, 0), "2004001");
    EXPECT_EQ(pn(prog, 1), "2004009");  // high bits kept, frame of address 1
    EXPECT_EQ(prog.text(5, 17, 11), "2004001 (1)");
    EXPECT_EQ(prog.text(5, 33, 11), "2004009 (1)");
    EXPECT_EQ(prog.cursor(), (cell_pos{17, 5}));
    // Together these three keys come to -1 and undo the plus, for the partner as well.
    prog.type({key::kp_star, key::kp_minus, key::slash});
    EXPECT_EQ(pn(prog, 0), "2004000");
    EXPECT_EQ(pn(prog, 1), "2004008");
    prog.type({D, key::kp_plus});  // off the address row: only the cursor is placed
    EXPECT_EQ(pn(prog, 0), "2004000");
    EXPECT_EQ(prog.cursor(), (cell_pos{17, 6}));

    running_program low(mprog_profile);
    // The seventh digit has moved on to address 2, so Left has to come first. The step then leaves
    // 0000010 as it was: neither taken below 0000008, the lower end in mprog's range message, nor
    // clamped to it.
    low.type(keys_of("0000010") + std::vector<std::uint16_t>{L, key::slash});  // back on address 1
    EXPECT_EQ(pn(low, 0), "0000010");

    running_program k01(kaprog01_profile);  // no keypad steps: the key is an ordinary one
    k01.type({key::kp_plus});
    EXPECT_EQ(pn(k01, 0), "2004000");
}

TEST(navigation, f1_and_f3_start_with_the_mail_drop_check) {
    running_program prog(kaprog_profile);
    prog.type({D, D, D, D});  // length of drop 0
    // The other drops now hold far more than 100 together, a total the length editor would have
    // cut down while typing.
    prog.prog().cfg.pubbox[1].length = text<3>("90");  // as a loaded file could hold them
    prog.type({key::f1});
    EXPECT_EQ(prog.prog().st.work, 2);
    EXPECT_TRUE(message_is(prog, " Pub. folder data is input incorrectly! Autocorrect & write to pager? (Y/N)"));
}

TEST(navigation, mprog_refuses_to_leave_an_active_length_of_00) {
    running_program prog(mprog_profile);
    prog.prog().cfg.pubbox[1].active = 0;  // room for a two-digit length
    prog.type({D, D, D, D});
    // The 1 over 08 first makes 18. With drop 1 off the other ten drops total 80, so 98 passes;
    // with drop 1 on it would be 106 and be corrected.
    prog.type(keys_of("10"));
    EXPECT_EQ(length(prog, 0), "10");
    // The cursor had wrapped to the first digit, so this makes 00, which mprog tolerates as long
    // as the field is not left; kaprog objects at the digit itself.
    prog.type(keys_of("0"));
    EXPECT_EQ(length(prog, 0), "00");
    EXPECT_EQ(prog.cursor(), (cell_pos{18, 10}));
    // Leaving is what triggers the check. The move is dropped and the length returns to the last
    // good value, 10.
    prog.type({D});
    EXPECT_TRUE(message_is(prog, " The number of mailboxes must be one or greater."));
    EXPECT_EQ(length(prog, 0), "10");
    EXPECT_EQ(prog.text(10, 17, 2), "10");
    EXPECT_EQ(prog.beeps(), 1);
    prog.type({key::of_char('x')});  // the acknowledgement only
    EXPECT_TRUE(bar_shown(prog));
    EXPECT_EQ(prog.cursor(), (cell_pos{17, 10}));
    EXPECT_EQ(length(prog, 0), "10");
}

TEST(field_editor, address_1_stays_private) {
    struct refuse_case {
        const VariantProfile& prof;
        std::uint16_t k;
        // False where the key is no toggle key for that profile: it is then ignored, without
        // message or beep, and the type still stays PRIVATE.
        bool refused;
    };
    const refuse_case cases[] = {
        {kaprog_profile, SP, true}, {kaprog_profile, ENT, true}, {kaprog01_profile, TAB, true},
        {mprog_profile, SP, true}, {mprog_profile, ENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prof.program) + " " + std::to_string(c.k));
        running_program prog(c.prof);
        prog.type({D, c.k});
        EXPECT_EQ(prog.prog().cfg.address[0].msgtype, 0);
        EXPECT_EQ(prog.beeps(), c.refused ? 1 : 0);
        if (c.refused) {
            // Compared with the profile's own table, because the wording differs between programs.
            EXPECT_TRUE(message_is(prog, c.prof.messages[20]));
            prog.type({SP});  // consumed by the refusal
            EXPECT_EQ(prog.prog().cfg.address[0].msgtype, 0);
            EXPECT_TRUE(bar_shown(prog));
        }
        EXPECT_EQ(prog.text(6, 17, 7), "PRIVATE");
    }
}

TEST(field_editor, address_type_and_activation_switch_their_drops_off) {
    running_program prog(kaprog_profile);
    prog.type({R, R, D, SP});  // address 3 to PRIVATE
    EXPECT_EQ(prog.text(6, 49, 7), "PRIVATE");
    // Address 3 has drops 4 to 7; the drops of addresses 2 and 4 on either side must stay on.
    for (int j = 0; j < 12; ++j) EXPECT_EQ(prog.prog().cfg.pubbox[j].active, j >= 4 && j <= 7 ? 0 : 1) << j;
    EXPECT_EQ(prog.text(14, 36, 8), "INACTIVE");  // drop 4
    EXPECT_EQ(prog.text(18, 36, 8), "INACTIVE");  // drop 7
    EXPECT_EQ(prog.text(18, 55, 8), "ACTIVE  ");  // drop 8
    EXPECT_EQ(prog.cursor(), (cell_pos{49, 6}));
    prog.type({SP});  // back to PUBLIC: the drops stay off
    EXPECT_EQ(prog.text(6, 49, 7), "PUBLIC ");
    EXPECT_EQ(prog.prog().cfg.pubbox[4].active, 0);

    running_program second(mprog_profile);
    // Address 2 has drops 0 to 3. Making an address inactive switches its drops off just as making
    // it private does.
    second.type({R, D, D, SP});  // address 2 ACTIVE -> INACTIVE: drops 0..3 off
    EXPECT_EQ(second.text(7, 33, 8), "INACTIVE");
    EXPECT_EQ(second.prog().cfg.pubbox[3].active, 0);
    EXPECT_EQ(second.prog().cfg.pubbox[4].active, 1);
    second.type({U, SP});  // PRIVATE and inactive: nothing left to switch off
    // Set by hand as a tracer: if the next toggle switched drops off again, this one would be
    // cleared.
    second.prog().cfg.pubbox[0].active = 1;
    second.type({D, SP});  // an inactive, private address 2 to ACTIVE leaves its drops
    EXPECT_EQ(second.prog().cfg.pubbox[0].active, 1);
}

TEST(field_editor, mail_drops_of_a_private_address_are_refused) {
    running_program prog(kaprog_profile);
    prog.type({R, D, SP});  // address 2 PRIVATE
    // Left goes back to address 1 and the two Downs pass ACTIVE to the title of drop 0. The drop
    // follows address 2, although it stands under address 1 on screen.
    prog.type({L, D, D, key::of_char('1')});  // title of drop 0
    EXPECT_TRUE(message_is(prog, "         The responding addr. used as pri. call or be inactived!"));
    prog.type({SP});
    EXPECT_EQ(std::string(prog.prog().cfg.pubbox[0].title.data()), "4B4148416A303104");
    // Two more refusals, each with its acknowledgement: the 1 on the length, then Space on ACTIVE,
    // where the second Space answers the message. With the title that makes three beeps.
    prog.type({D, key::of_char('1'), SP, D, SP, SP});
    EXPECT_EQ(length(prog, 0), "05");
    EXPECT_EQ(prog.prog().cfg.pubbox[0].active, 0);
    EXPECT_EQ(prog.beeps(), 3);
}

TEST(field_editor, lengths_keep_the_total_at_100) {
    running_program prog(kaprog_profile);
    // The total is checked after the first digit already, without waiting for the second: 95 is
    // cut to the 45 that the other drops leave free.
    prog.type({D, D, D, D, key::of_char('9')});  // "95" over 100 - 55
    EXPECT_EQ(length(prog, 0), "45");
    EXPECT_EQ(prog.text(10, 17, 2), "45");
    EXPECT_TRUE(message_is(prog, "        All actived mail drop length is than 100, Auto correct!"));
    EXPECT_EQ(prog.cursor().y, 24);  // the corrected value is drawn before the message
    prog.type({SP});
    EXPECT_TRUE(bar_shown(prog));
    EXPECT_EQ(prog.cursor(), (cell_pos{17, 10}));

    // "00" on an active drop is refused and the old text comes back.
    prog.type(keys_of("00"));
    EXPECT_TRUE(message_is(prog, "       The drop length can not be 00 when this drop will be active !"));
    // The first 0 over 45 makes 05, which is valid; the second makes 00 and is taken back by that
    // one digit, not to the 45 before the entry.
    EXPECT_EQ(length(prog, 0), "05");  // as it was before the second digit
    prog.type({SP});

    // Five Downs reach ACTIVE of drop 0, Space switches it off and Up returns to its length.
    running_program k01(kaprog01_profile);
    k01.type({D, D, D, D, D, SP, U});  // drop 0 inactive, on its length
    k01.type(keys_of("00"));
    EXPECT_EQ(length(k01, 0), "00");  // an inactive drop may be 00
    // The 00 that was allowed a moment ago now bars the way: the drop cannot be switched on until
    // it has a length.
    k01.type({D, SP});
    EXPECT_TRUE(message_is(k01, "       The drop lenght can not be 00 when this drop will be active !"));
    k01.type({SP});
    EXPECT_EQ(k01.prog().cfg.pubbox[0].active, 0);
}

TEST(field_editor, switching_a_drop_on_against_the_total) {
    running_program prog(mprog_profile);  // twelve drops of 08: 96
    prog.type({D, D, D, D, D, SP});  // drop 0 off: the others total 88
    // Twice the old 08, so the other drops rise from 88 to 96. Switching on drop 0 with its 08
    // would make 104, which leaves room for 4.
    prog.prog().cfg.pubbox[1].length = text<3>("16");  // others: 96
    prog.type({SP});
    EXPECT_EQ(prog.prog().cfg.pubbox[0].active, 1);
    EXPECT_EQ(length(prog, 0), "04");
    EXPECT_EQ(prog.text(10, 17, 2), "04");
    EXPECT_EQ(prog.text(11, 17, 8), "ACTIVE  ");
    EXPECT_EQ(prog.screen().at(17, 10).attr, 0x03);
    EXPECT_EQ(prog.screen().at(17, 11).attr, 0x02);
    EXPECT_TRUE(message_is(prog, " The total number of mailboxes exceeded 100. The best number is inserted."));
    // Drawing "ACTIVE  " from column 17 ends at 25, where the cursor stays while the message
    // waits.
    EXPECT_EQ(prog.cursor(), (cell_pos{25, 11}));
    prog.type({SP});
    prog.type({SP});  // off again; now the others total 100
    // 20 and ten drops of 08 make exactly 100. With nothing left to insert, the drop stays off
    // instead of becoming an active 00.
    prog.prog().cfg.pubbox[1].length = text<3>("20");
    prog.type({SP});
    EXPECT_TRUE(message_is(prog, " The total number of active mailboxes is 100. This box remains inactive."));
    prog.type({SP});
    EXPECT_EQ(prog.prog().cfg.pubbox[0].active, 0);


    // Others over 100 (only after a load): no length fits, none wraps below zero, and the drop
    // keeps its length rather than become an active 00.
    running_program over(kaprog_profile);
    // Drop 5 goes from 05 to 90, which lifts the others from 55 to 140.
    over.prog().cfg.pubbox[5].length = text<3>("90");  // the others now total 140
    // The 1 would make 15, but 100 - 140 is negative, so no corrected value exists and the old 05
    // is put back.
    over.type({D, D, D, D, key::of_char('1')});
    EXPECT_EQ(length(over, 0), "05");
    EXPECT_EQ(over.text(10, 17, 2), "05");
    EXPECT_TRUE(message_is(over, "        All actived mail drop length is than 100, Auto correct!"));
    over.type({SP});
    EXPECT_EQ(over.cursor(), (cell_pos{17, 10}));
}

TEST(field_editor, pn_entry) {
    running_program prog(kaprog_profile);
    // Six digits over 2004000 leave its last 0: 9999990, and its remainder by 8 is 6. The value is
    // far too high, but the limit is not applied before the last digit.
    prog.type(keys_of("999999"));
    EXPECT_EQ(prog.text(5, 17, 11), "9999990 (6)");  // redrawn with its frame after every digit
    // The seventh digit completes the PN, and 9999999 is lowered to 2097151, the largest 21-bit
    // number.
    prog.type(keys_of("9"));
    EXPECT_EQ(pn(prog, 0), "2097151");
    EXPECT_EQ(prog.text(5, 17, 11), "2097151 (7)");
    EXPECT_EQ(prog.cursor(), (cell_pos{33, 5}));  // on to address 2
    // From address 2 to address 1, then round to address 4.
    prog.type({L, L});  // address 4: its last digit wraps to address 1
    prog.type(keys_of("2004024"));
    EXPECT_EQ(prog.cursor(), (cell_pos{17, 5}));

    // kaprog01 also leaves the frame off the screen for a PN this large, so four blanks follow the
    // digits.
    running_program k01(kaprog01_profile);
    k01.type(keys_of("9999999"));
    EXPECT_EQ(pn(k01, 0), "9999999");  // no clamp; the encoder rejects it later
    EXPECT_EQ(k01.text(5, 17, 11), "9999999    ");
}

TEST(field_editor, incrementing_write_format_derives_the_public_addresses) {
    running_program prog(kaprog_profile);
    prog.type({PD, D, D, D, D, D, D, D, SP, PU});  // INCRE-1
    // PgUp has come back to address 1, so Right selects address 2, whose PN is not free while the
    // format increments.
    prog.type({R});
    prog.type(keys_of("2004013"));  // address 2 in frame 5
    EXPECT_EQ(prog.cursor(), (cell_pos{17, 5}));  // completing a PN returns to address 1
    EXPECT_EQ(pn(prog, 1), "2004008");  // and address 2 takes the frame of address 1
    // Address 2 keeps its own high part, 2004008, and takes frame 3 from address 1: 2004011.
    prog.type(keys_of("2004003"));
    EXPECT_EQ(pn(prog, 1), "2004011");
    EXPECT_EQ(prog.text(5, 33, 11), "2004011 (3)");

    // kaprog01: the base is taken when incrementing starts; address 1 typed as 2004003 moves
    // address 2 (base 2004016) by 3 - 8 = -5.
    running_program k01(kaprog01_profile);
    // Address 2 is changed before incrementing is switched on, so that the base taken then is
    // 2004016 and not the default.
    k01.type({R});
    k01.type(keys_of("2004016"));
    k01.type({PD, D, D, D, D, D, D, SP, PU});
    // Six digits leave the default's last 0 in place, so address 1 reads 2004000, still in frame
    // 0.
    k01.type(keys_of("200400"));
    EXPECT_EQ(pn(k01, 1), "2004016");  // shift 0 while the frame of address 1 is 0
    // The same shift of -5 applies to all three: address 3 goes from 2004016 to 2004011 and
    // address 4 from 2004024 to 2004019.
    k01.type(keys_of("3"));
    EXPECT_EQ(pn(k01, 1), "2004011");
    EXPECT_EQ(pn(k01, 2), "2004011");  // INCRE1: addresses 3 and 4 too
    EXPECT_EQ(pn(k01, 3), "2004019");
    EXPECT_EQ(k01.text(5, 33, 7), "2004011");
    EXPECT_EQ(k01.cursor(), (cell_pos{17, 5}));
}

TEST(field_editor, titles) {
    running_program prog(kaprog_profile);
    prog.type({U, U, U});  // title of drop 9
    prog.type({R, R});     // drop 11
    // kaprog keeps the hex digits as typed, in upper case. Fourteen fill the title, and the
    // closing 04 is not reached by the entry.
    prog.type(keys_of("0123456789abcd"));
    EXPECT_EQ(std::string(prog.prog().cfg.pubbox[11].title.data()), "0123456789ABCD04");
    EXPECT_EQ(prog.cursor(), (cell_pos{17, 9}));  // to the first drop's title: drop 11 -> drop 0
    EXPECT_EQ(prog.prog().st.submode, 0);

    running_program m(mprog_profile);
    m.type({D, D, D});
    // mprog stores two hex digits for each character: a, b and / become 61, 62 and 2F, and the
    // untouched rest of the old title stays behind them.
    m.type(keys_of("ab/"));
    EXPECT_EQ(std::string(m.prog().cfg.pubbox[0].title.data()), "61622F444552302020");
    EXPECT_EQ(m.text(9, 17, 9), "ab/DER0  ");
    EXPECT_EQ(m.screen().at(17, 9).attr, 0x31);
    m.type({SP});  // Space is a character in a title
    EXPECT_EQ(m.text(9, 20, 1), " ");
    // The fourth character is the pair at offset 6, and a space is stored as 20.
    EXPECT_EQ(std::string(m.prog().cfg.pubbox[0].title.data()).substr(6, 2), "20");
}

TEST(page2_editor, choice_fields_cycle) {
    struct cycle_case {
        const char* name;
        const VariantProfile& prof;
        std::vector<std::uint16_t> to_field;
        int x, y, width;
        // The last entry lies beyond the wrap: mprog's alert time, for instance, climbs to 20 and
        // then starts again at 2.
        std::vector<std::string> shown;  // after 1, 2, ... presses
    };
    const cycle_case cases[] = {
        {"kaprog write format", kaprog_profile, {PD, U, U, U, U, U}, 23, 12, 7, {"INCRE-1", "INCRE-8", "NORMAL "}},
        {"kaprog01 write format", kaprog01_profile, {PD, U, U, U, U, U}, 23, 11, 6, {"INCRE1", "NORMAL"}},
        {"kaprog alert time", kaprog_profile, {PD, D, D, D, D, R}, 60, 9, 7, {"12times", "16times", "8 times"}},
        {"mprog recall time", mprog_profile, {PD, D, D, D, D, D}, 23, 11, 11,
         {" 30 seconds", " 60 seconds", " 90 seconds", "120 seconds", "150 seconds", "180 seconds", "OFF        "}},
        {"mprog alert time", mprog_profile, {PD, D, D, D, D, R}, 60, 10, 2,
         {" 9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", " 2"}},
        {"mprog range hold-time", mprog_profile, {PD, D, D, D, D, R, D, D, D, D, D}, 60, 15, 2,
         {" 5", " 6", " 7", " 8", " 9", "10", " 2"}},
        {"mprog language", mprog_profile, {PD, D, D, D, D}, 23, 10, 7, {"FRENCH ", "GERMAN ", "RUSSIAN", "SPANISH", "ENGLISH"}},
        {"kaprog display type", kaprog_profile, {PD, U, D}, 24, 19, 5, {"NUM  ", "ALPHA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        running_program prog(c.prof);
        prog.type(c.to_field);
        // One program runs through the whole list, so each text depends on the presses before it.
        for (const auto& want : c.shown) {
            prog.type({SP});
            EXPECT_EQ(prog.text(c.y, c.x, c.width), want);
            EXPECT_EQ(prog.screen().at(c.x, c.y).attr, 0x02);
        }
        // Changing a value must not move the cursor, or the next Space would change another field.
        EXPECT_EQ(prog.cursor(), (cell_pos{c.x, c.y}));
    }
}

TEST(page2_editor, contrast_returns_after_sixteen_presses_and_toggle_keys_differ) {
    running_program prog(kaprog_profile);
    prog.type({PD, D, D, D, D, R, D});
    // The contrast runs from 0 to 15, starting at 7: fifteen presses give 22 - 16 = 6, and one
    // more completes the circle.
    prog.type(times(15, SP));
    EXPECT_EQ(prog.text(10, 60, 2), "06");
    prog.type({SP});
    EXPECT_EQ(prog.prog().cfg.contrast, 7);
    prog.type({D, D, ENT});  // Enter on Baud rate toggles it in kaprog
    EXPECT_EQ(prog.prog().cfg.baudrate, 0);
    EXPECT_EQ(prog.text(12, 60, 8), " 512 bps");

    running_program m(mprog_profile);
    // Baud rate is one row lower in mprog than in kaprog. None of the three keys toggles there, so
    // the value stays 1.
    m.type({PD, D, D, D, D, R, D, D, D, ENT, TAB, key::ctrl_j});
    EXPECT_EQ(m.prog().cfg.baudrate, 1);
}

TEST(page2_editor, sub_address) {
    struct sub_case {
        std::string typed;
        std::string shown;
        int x;
    };
    // Digits replace those of 000 from the left, and the value is checked after every digit. A
    // single 3 therefore already reads 300, is over 255, and resets the field to 000 with the
    // cursor at its start; 25 reads 250 and waits at the third digit.
    const sub_case cases[] = {
        {"255", "255", 23}, {"256", "000", 23}, {"4", "000", 23}, {"3", "000", 23}, {"007", "007", 23}, {"25", "250", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        running_program prog(kaprog_profile);
        prog.type({PD, D, D, D, D, D, D, D, D, D});
        prog.type(keys_of(c.typed));
        EXPECT_EQ(prog.text(14, 23, 3), c.shown);
        EXPECT_EQ(std::string(prog.prog().cfg.subadr.data()), c.shown == "250" ? "250" : c.shown);
        EXPECT_EQ(prog.cursor(), (cell_pos{c.x, 14}));
    }
}

TEST(page2_editor, text_lines_wrap_at_their_last_position) {
    running_program prog(kaprog01_profile);
    prog.type({PD});
    // The line has 40 positions, columns 23 to 62. After 39 characters the cursor is on the last
    // one, and the fortieth brings it back to the start.
    prog.type(times(39, key::of_char('A')));
    EXPECT_EQ(prog.cursor(), (cell_pos{62, 4}));
    prog.type(keys_of("b"));  // raised to "B" by the loop
    EXPECT_EQ(prog.cursor(), (cell_pos{23, 4}));
    EXPECT_EQ(prog.prog().cfg.hellomsg1[39], 'B');
    prog.type({D});
    // The second line wraps after 24 positions, but the stored text has 26: the closing 04 is out
    // of reach for the cursor.
    prog.type(times(24, key::of_char('1')));
    EXPECT_EQ(prog.cursor(), (cell_pos{23, 5}));
    EXPECT_EQ(std::string(prog.prog().cfg.hellomsg2.data()), "11111111111111111111111104");  // beyond 24 untouched

    running_program m(mprog_profile);
    m.type({PD});
    // Stored as pairs again: 48 and 69 replace two characters, and the V behind them, 56, is left
    // from the default.
    m.type(keys_of("Hi"));
    EXPECT_EQ(std::string(m.prog().cfg.hellomsg1.data(), 6), "486956");
    EXPECT_EQ(m.text(4, 23, 3), "HiV");
    m.type({D, D});
    // The two letters replace two digits, not two characters, so 9B is still there behind them.
    m.type(keys_of("ab"));  // radio codes stay hex, lower case stored upper
    EXPECT_EQ(std::string(m.prog().cfg.progena.data(), 4), "AB9B");
}

TEST(page2_editor, display_type_cells) {
    running_program prog(kaprog_profile);
    // The cells are stored address by address with four functions each: address 3, function C is 2
    // x 4 + 2 = 10.
    prog.type({PD, U, D, D, D, R, R, SP});  // address 3, function C
    EXPECT_EQ(prog.prog().cfg.call[10], 0);
    EXPECT_EQ(prog.text(21, 54, 5), "NUM  ");
    running_program k01(kaprog01_profile);
    // Rights before Downs this time, and the grid sits one row higher and one column to the left,
    // yet the index is again 10.
    k01.type({PD, U, D, R, R, D, D, SP});  // mode 39
    EXPECT_EQ(k01.prog().cfg.call[10], 0);
    EXPECT_EQ(k01.text(20, 53, 5), "NUM  ");
    // Counts the zeros over the whole grid, so a press that also changed a neighbouring cell would
    // fail.
    int changed = 0;
    for (auto v : k01.prog().cfg.call) changed += v == 0;
    EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace pgm::test
