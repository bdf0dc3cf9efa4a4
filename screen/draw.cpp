// Colours, boxes and lines of the two pages.
#include "screen/draw.h"

#include <array>

namespace pgm {

void color(programmer& p, std::uint8_t colnum) {
    static constexpr std::array<std::uint8_t, 6> attribute{0x02, 0x03, 0x07, 0x0E, 0x0C, 0x31};
    if (colnum > 5 || (colnum == 5 && !p.prof.has_colour5)) return;
    p.scr().set_attr(attribute[colnum]);
}

void cputs(programmer& p, std::string_view s) { p.scr().write(s); }

void cputs_field(programmer& p, const char* data, std::size_t size) {
    std::size_t n = 0;
    while (n < size && data[n] != '\0') ++n;
    p.scr().write(std::string_view(data, n));
}

void gotoxy(programmer& p, int x, int y) { p.scr().gotoxy(x, y); }

void dispborder(programmer& p, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    if (x1 >= x2 || y1 >= y2) return;
    vscreen& s = p.scr();
    // The counters are int although the corners are 16-bit, so the loop also ends when x2 is
    // 32767.
    for (int x = x1; x <= x2; ++x) {
        s.gotoxy(x, y1), s.put(0xCD);
        s.gotoxy(x, y2), s.put(0xCD);
    }
    for (int y = y1; y <= y2; ++y) {
        s.gotoxy(x1, y), s.put(0xBA);
        s.gotoxy(x2, y), s.put(0xBA);
    }
    // Corners come last: both loops also run through the corner cells and would cover them with
    // plain edge characters.
    s.gotoxy(x1, y1), s.put(0xC9);
    s.gotoxy(x1, y2), s.put(0xC8);
    s.gotoxy(x2, y1), s.put(0xBB);
    s.gotoxy(x2, y2), s.put(0xBC);
}

void separator_line(programmer& p, int row, separator kind) {
    if (kind == separator::none) return;
    bool dbl = kind == separator::double_line;
    vscreen& s = p.scr();
    // One gotoxy serves the whole row because put moves the cursor on: the left end in column 1,
    // 77 characters in columns 2 to 78, the right end in column 79, on top of the box's sides.
    s.gotoxy(1, row);
    s.put(dbl ? 0xCC : 0xC7);
    for (int x = 2; x <= 78; ++x) s.put(kind == separator::marked && x == 76 ? 0x18 : (dbl ? 0xCD : 0xC4));
    s.put(dbl ? 0xB9 : 0xB6);
}

void mark_simulated(programmer& p, int x, int y) {
    if (!p.simulated_pager) return;
    color(p, 4);
    gotoxy(p, x, y);
    cputs(p, " SIMULATED PAGER ");
    color(p, 2);
}

std::string table_row(text_table table, std::uint8_t value) {
    if (value < table.size()) return std::string(table[value]);
    std::size_t width = 0;
    for (auto r : table) width = r.size() > width ? r.size() : width;
    return std::string(width, '?');
}

}  // namespace pgm
