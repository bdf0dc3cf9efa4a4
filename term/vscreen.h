// The 80 x 25 text screen the programs draw on: code-page-437 bytes with one attribute per cell
// and a cursor, as the PC's colour text mode has them. Renderers and tests read it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pgm {

struct cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const cell&, const cell&) = default;
};

struct cell_pos {
    int x = 1;  // column, 1..80
    int y = 1;  // row, 1..25
    friend bool operator==(const cell_pos&, const cell_pos&) = default;
};

class vscreen {
public:
    static constexpr int cols = 80;
    static constexpr int rows = 25;

    // Blanks in the current attribute and the cursor home, as clearing the text screen does.
    void clear();
    // Positions outside the screen are ignored: the cursor stays where it was.
    void gotoxy(int x, int y);
    void set_attr(std::uint8_t a) { attr_ = a; }
    std::uint8_t attr() const { return attr_; }
    // One byte at the cursor in the current attribute; the cursor moves one column right.
    // Output past column 80 is dropped, so nothing is ever written outside the screen.
    void put(std::uint8_t ch);
    void write(std::string_view text);

    cell at(int x, int y) const;
    cell_pos cursor() const { return cur_; }
    // The characters of row y from column x on, n of them (tests and diagnostics).
    std::string text(int y, int x = 1, int n = cols) const;
    // Bumped by every change, so a renderer can skip redraws that show nothing new.
    std::uint64_t generation() const { return gen_; }

private:
    std::array<cell, cols * rows> cells_{};
    cell_pos cur_{};
    std::uint8_t attr_ = 0x07;
    std::uint64_t gen_ = 0;
};

}  // namespace pgm
