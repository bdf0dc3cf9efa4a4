// The message line and the keyboard flush that goes with every drawing of it.
#include "screen/message_line.h"

#include <array>
#include <string_view>

#include "screen/draw.h"

namespace pgm {

void dispcommsg(programmer& p, std::uint8_t commsg) {
    color(p, 2);
    gotoxy(p, 2, 24);
    cputs(p, std::string_view("                                                                             "));
    gotoxy(p, 2, 24);
    color(p, 4);
    if (commsg == 1) {
        static constexpr std::array<std::string_view, 12> bar{
            " [SP]", " SELECT", "  [F1]", " WR PAGER", "  [F2]", " RD PAGER",
            "  [F3]", " SAVE", "  [F4]", " LOAD", "  [ESC]", " EXIT"};
        for (std::size_t i = 0; i < bar.size(); ++i) {
            color(p, i % 2 == 0 ? 4 : 2);  // key names red, words grey
            cputs(p, bar[i]);
        }
    } else if (commsg < p.prof.messages.size()) {
        cputs(p, p.prof.messages[commsg]);
    }
    color(p, 1);
    clr_con(p);
}

void clr_con(programmer& p) {
    while (p.con.key_waiting()) p.con.wait_key();
}

}  // namespace pgm
