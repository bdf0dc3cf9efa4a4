// The bit editor. Its message line, unlike the main programmer's, keeps keys typed ahead: a key
// pressed during a transfer is the one that brings the command bar back afterwards.
#include "pcf5001mode/p5001eed.h"

#include <array>
#include <string>
#include <string_view>

#include "codec/pcf_arrays.h"
#include "bus/lines.h"
#include "bus/pcf5001.h"
#include "term/keys.h"
#include "os/transfer_priority.h"
#include "screen/draw.h"
#include "screen/key_loop.h"

namespace pgm {

namespace {

// Edits three rows of bits on screen and moves them to and from the chip. The rows live in rarray1
// to rarray3, the cursor in xmode and ymode, and every screen position of a bit derives from these
// two constants. Keys reach setmode5001, which changes a bit, moves the cursor or picks a command;
// setcom5001 then carries the command out step by step through commode and hands back to
// navigation. The key loop table at the end ties both to the startup and the closing reset.
constexpr int bits_x = 25, bits_y = 11;

// Pointers to the live arrays, so a write through them changes the programmer's own rows. Index 0
// is array 1.
std::array<pcf_array*, 3> rows(programmer& p) { return {&p.rarray1, &p.rarray2, &p.rarray3}; }

// One edge, 56 line characters and the other edge fill columns 11 to 68, the width of the border.
void separator_5001(programmer& p, int y) {
    gotoxy(p, 11, y);
    p.scr().put(0xC7);
    for (int i = 0; i < 56; ++i) p.scr().put(0xC4);
    p.scr().put(0xB6);
}

void put_bit(programmer& p, std::uint8_t v) { p.scr().put(static_cast<std::uint8_t>('0' + v)); }

// Past the last bit the cursor returns to the first bit of the same row; it does not go down a
// row.
void right(programmer& p) { p.st.xmode = p.st.xmode >= pcf_array_bits - 1 ? 0 : static_cast<std::uint8_t>(p.st.xmode + 1); }

// Typing a digit overwrites and moves on, so a whole row can be keyed in one go. The remainders
// keep both indexes inside the arrays whatever the cursor state holds.
void set_bit(programmer& p, std::uint8_t v) {
    (*rows(p)[p.st.ymode % 3])[p.st.xmode % pcf_array_bits] = v;
    put_bit(p, v);
    right(p);
}

// Whole frames only: a stop is taken between them.
void read_arrays(programmer& p) {
    auto r = rows(p);
    for (std::uint16_t n = 1; n <= 3 && !stop_requested(p.bus); ++n) rd_array(p.bus, n, *r[n - 1]);
}

// On failure this has already set the message and the next commode, so the caller only has to
// leave its case. The profile decides whether the next step ends the editor or returns to the bar.
bool supply(programmer& p) {
    if (power_detect(p.bus) == 1) return true;
    dispcommsg5001(p, msg5001::no_supply);
    p.st.commode = p.prof.supply_error_ends ? com::end_after_key : com::result_shown;
    return false;
}

}  // namespace

void dispmenu5001(programmer& p) {
    p.scr().clear();
    for (int y = 6; y <= 19; ++y) {
        gotoxy(p, 11, y);
        cputs(p, std::string(58, ' '));
    }
    dispborder(p, 11, 6, 68, 19);
    mark_simulated(p, 50, 6);
    color(p, 2);
    gotoxy(p, 25, 7);
    cputs(p, "- PCF5001 EEPROM PROGRAMMER -");
    color(p, 4);
    cputs(p, "    TAV");
    color(p, 2);
    gotoxy(p, 16, 9);
    cputs(p, "         0         1         2         3");
    gotoxy(p, 16, 10);
    cputs(p, "Bit    : 01234567890123456789012345678901234567");
    // "Array 1: " is nine characters from column 16, so the first place falls on column 25 and row
    // 11, where bits_x and bits_y expect it.
    for (int n = 1; n <= 3; ++n) {
        gotoxy(p, 16, 10 + n);
        cputs(p, "Array " + std::to_string(n) + ": " + std::string(pcf_array_bits, '_'));
    }
    separator_5001(p, 15);
    separator_5001(p, 17);
    dispcommsg5001(p, msg5001::bar);
}

// Redraws all three rows from memory and puts the cursor back on the first bit of the first row.
void dispconfig5001(programmer& p) {
    auto r = rows(p);
    for (int n = 0; n < 3; ++n) {
        gotoxy(p, bits_x, bits_y + n);
        for (auto v : *r[static_cast<std::size_t>(n)]) put_bit(p, v);
    }
    p.st.xmode = 0;
    p.st.ymode = 0;
    locate5001(p);
}

void locate5001(programmer& p) { gotoxy(p, p.st.xmode + bits_x, p.st.ymode + bits_y); }

// Blanks row 16 inside the border before writing, and leaves the cursor behind the text so that a
// caller can append "ok!" or "fail!". Value 1 draws the key bar on row 18 instead, which leaves
// row 16 empty; a value past the table writes nothing.
void dispcommsg5001(programmer& p, std::uint8_t commsg) {
    static constexpr std::array<std::string_view, 7> text{
        "", "", "Exit? (Y/N)", "Read from PCF5001...", "Write to PCF5001...", "Verifying...", "No power supply error!"};
    color(p, 2);
    gotoxy(p, 12, 16);
    cputs(p, std::string(56, ' '));
    gotoxy(p, 14, 16);
    if (commsg == 1) {
        static constexpr std::array<std::string_view, 7> bar{"[SP]", " SELECT  ", "[F1]", " WR 5001  ",
                                                             "[F2]", " RD 5001  ", "[ESC]"};
        gotoxy(p, 14, 18);
        // Even entries are key names in color 4, odd ones their labels in color 2.
        for (std::size_t i = 0; i < bar.size(); ++i) {
            color(p, i % 2 == 0 ? 4 : 2);
            cputs(p, bar[i]);
        }
        color(p, 2);
        cputs(p, " EXIT");
    } else if (commsg < text.size()) {
        cputs(p, text[commsg]);
    }
    color(p, 2);
}

// Commands are only chosen here, by setting work and commode; setcom5001 does them. Up, down, left
// and right wrap at the edges.
void setmode5001(programmer& p) {
    EditorState& st = p.st;
    switch (st.keycode) {
    case key::esc: st.work = work_mode::command, st.commode = com::exit_question; break;
    case key::digit_1:
    case key::kp_1_numlock: set_bit(p, 1); break;
    case key::digit_0:
    case key::kp_0_numlock: set_bit(p, 0); break;
    case key::space: {
        // Anything but 1 becomes 1. Unlike a digit, the space bar leaves the cursor on the bit, so
        // pressing it again undoes the change.
        std::uint8_t& bit = (*rows(p)[st.ymode % 3])[st.xmode % pcf_array_bits];
        bit = bit == 1 ? 0 : 1;
        put_bit(p, bit);
        break;
    }
    case key::f1: st.work = work_mode::command, st.commode = com::write; break;
    case key::f2: st.work = work_mode::command, st.commode = com::read; break;
    case key::up: st.ymode = st.ymode == 0 ? 2 : static_cast<std::uint8_t>(st.ymode - 1); break;
    case key::down: st.ymode = st.ymode >= 2 ? 0 : static_cast<std::uint8_t>(st.ymode + 1); break;
    case key::left: st.xmode = st.xmode == 0 ? pcf_array_bits - 1 : static_cast<std::uint8_t>(st.xmode - 1); break;
    case key::right: right(p); break;
    default: break;
    }
    // Needed after every key, since drawing a bit moves the screen cursor one column on.
    locate5001(p);
}

// Each call does one step and sets the next. A transfer ends in result_shown, so its result stays
// on screen until the following call restores the bar and navigation.
void setcom5001(programmer& p) {
    EditorState& st = p.st;
    switch (st.commode) {
    case com::exit_question:
    case com::exit_answer:
        // Lower case is always raised here, so "y" arrives as the shifted code.
        exit_step(p, {dispcommsg5001, msg5001::exit_question, msg5001::bar, false});
        break;
    case com::read: {
        if (!supply(p)) break;
        dispcommsg5001(p, msg5001::reading);
        {
            // The inner block ends the raised priority before any drawing starts.
            const transfer_priority exact_waits;
            reset_5001(p.bus);
            read_arrays(p);
        }
        if (p.bus.stopped) {
            cputs(p, "fail!");  // the rows keep the bits they showed
        } else {
            cputs(p, "ok!");
            dispconfig5001(p);
        }
        st.commode = com::result_shown;
        break;
    }
    case com::write: {
        if (!supply(p)) break;
        dispcommsg5001(p, msg5001::writing);
        // The verify reads back into rarray1 to rarray3, so what is to be written is copied first
        // and serves as the reference for the comparison.
        mov38(p.warray1, p.rarray1);
        mov38(p.warray2, p.rarray2);
        mov38(p.warray3, p.rarray3);
        const transfer_priority exact_waits;
        reset_5001(p.bus);
        const pcf_array* const written[] = {&p.warray1, &p.warray2, &p.warray3};
        for (std::uint16_t n = 1; n <= 3 && !stop_requested(p.bus); ++n) wr_array(p.bus, n, *written[n - 1]);
        // After a stop there is no verify, and "fail!" then follows the writing message.
        if (!p.bus.stopped) {
            dispcommsg5001(p, msg5001::verifying);
            read_arrays(p);
        }
        // The stop is tested again because it may come during the verify, when some rows have not
        // been read back. Success takes all three rows equal.
        bool good = !p.bus.stopped && cmp38(p.rarray1, p.warray1) == 1 && cmp38(p.rarray2, p.warray2) == 1 &&
                    cmp38(p.rarray3, p.warray3) == 1;
        cputs(p, good ? "ok!" : "fail!");
        st.commode = com::result_shown;
        break;
    }
    case com::result_shown:
        dispcommsg5001(p, msg5001::bar);
        st.work = work_mode::navigation;
        break;
    case com::end_after_key:
        p.scr().clear();
        st.commode = com::end;
        break;
    default: break;
    }
    // While a command is still under way the cursor stays at the message; it goes back to the bits
    // only with navigation.
    if (st.work != work_mode::command) locate5001(p);
}

// The rows are initialised before dispconfig5001 draws them, and the menu comes first because it
// clears the screen.
void p5001eedi_startup(programmer& p) {
    reset_5001(p.bus);
    initram5001(p.rarray1, p.rarray2, p.rarray3);
    dispmenu5001(p);
    dispconfig5001(p);
    p.st.work = work_mode::navigation;
    p.st.commode = com::result_shown;
}

namespace {
// Two handlers, lower case always raised; however the mode is left, the decoder lines end reset.
constexpr key_loop bit_editor_loop{.raise_lower_case = true,
                                   .navigation = setmode5001,
                                   .field_editor = nullptr,
                                   .command = setcom5001,
                                   .startup = p5001eedi_startup,
                                   .shutdown = [](programmer& p) { reset_5001(p.bus); }};
}  // namespace

// Handles a single key for a caller with its own loop; p5001eedi runs the loop itself. Both use
// the same table, so keys act alike either way.
bool p5001eedi_key(programmer& p, std::uint16_t keycode) { return key_pass(p, bit_editor_loop, keycode); }

void p5001eedi(programmer& p, const std::function<void()>& after_key) { run_key_loop(p, bit_editor_loop, after_key); }

}  // namespace pgm
