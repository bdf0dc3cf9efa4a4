// Page 1 is laid out alike in every deliverable; page 2 comes from the profile's field table.
#include "screen/locate.h"

#include <array>

#include "state/fields.h"

namespace pgm {

void locate(programmer& p) {
    const EditorState& st = p.st;
    if (st.mode < page2_first) {
        if (st.mode <= page1_field::pnenable) {
            if (st.submode > 3) return;
            // Columns are 16 apart: digit 3 of the third address (submode 2) sits at 17 + 32 + 3 =
            // 52. Only pn has a cursor position per digit.
            int x = 17 + 16 * st.submode + (st.mode == page1_field::pn ? st.digit : 0);
            p.scr().gotoxy(x, 5 + st.mode);
        } else if (st.mode <= page1_field::active) {
            if (st.submode > 11) return;
            static constexpr std::array<int, 4> group_row{9, 12, 16, 19};
            // Three boxes share a row group: submode 7 with digit 0 is column 17 + 19 = 36, in
            // group 7 / 3 = 2, whose first row is 16.
            int x = 17 + 19 * (st.submode % 3) + st.digit;
            p.scr().gotoxy(x, group_row[st.submode / 3] + (st.mode - 3));
        }
        return;
    }
    const page2_field* f = page2_field_of(p.prof, st.mode);
    if (f == nullptr) return;
    if (f->field == fld::call_grid) {
        if (st.submode > 3) return;
        p.scr().gotoxy(f->x + 15 * st.submode, f->y);
        return;
    }
    p.scr().gotoxy(f->x + (f->adds_digit ? st.digit : 0), f->y);
}

}  // namespace pgm
