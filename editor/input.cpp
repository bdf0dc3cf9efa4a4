// Input primitives shared by the navigation and both field editors.
#include "editor/input.h"

#include "codec/digits.h"
#include "screen/message_line.h"

namespace pgm {

void ror_smoddig(std::uint8_t* smoddig, std::uint8_t maxlength, char leftright) {
    if (leftright == 'L')
        *smoddig = *smoddig == 0 ? maxlength : static_cast<std::uint8_t>(*smoddig - 1);
    else if (leftright == 'R')
        *smoddig = *smoddig == maxlength ? 0 : static_cast<std::uint8_t>(*smoddig + 1);
}

void toggledata(std::uint8_t* data, std::uint8_t maxdata) {
    // A value beyond the table (from a file or a pager) comes back into range on the next step.
    *data = *data >= maxdata ? 0 : static_cast<std::uint8_t>(*data + 1);
}

void inputdigit(programmer& p, char* data, std::uint8_t* dig, std::uint8_t maxdigit) {
    char c = static_cast<char>(p.st.keycode & 0xFF);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);  // already raised unless mprog
    *data = c;
    p.scr().put(static_cast<std::uint8_t>(c));
    ror_smoddig(dig, maxdigit, 'R');
}

void inputchar(programmer& p, char* data, std::uint8_t* dig, std::uint8_t maxdigit) {
    auto c = static_cast<std::uint8_t>(p.st.keycode & 0xFF);
    data[2 * *dig] = b4_to_c1(c, 'H');
    data[2 * *dig + 1] = b4_to_c1(c, 'L');
    p.scr().put(c);
    ror_smoddig(dig, maxdigit, 'R');
}

void refuse(programmer& p, msgno::value msg, const std::function<void()>& meanwhile) {
    dispcommsg(p, msg);
    p.con.beep();
    if (meanwhile) meanwhile();
    p.con.wait_key();
    dispcommsg(p, msgno::bar);
}

void alarm(programmer& p) { refuse(p, msgno::not_public_active); }

}  // namespace pgm
