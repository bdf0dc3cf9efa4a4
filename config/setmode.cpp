// The navigation handler.
#include "config/setmode.h"

#include "platform/keys.h"
#include "screen/locate.h"
#include "screen/pages.h"

namespace pgm {

namespace {

// Sorts a navigation key into one of three outcomes: a command (work 2, with commode naming its
// first state), a change of page, or field editing (work 1). The cursor is placed afterwards in
// each case.
void draw_page(programmer& p) {
    dispmenu(p);
    dispconfig(p);
}

}  // namespace

void setmode(programmer& p) {
    EditorState& st = p.st;
    switch (st.keycode) {
    case key::esc: st.work = 2, st.commode = 0; break;
    case key::f1: st.work = 2, st.commode = 3; break;
    case key::f2: st.work = 2, st.commode = 2; break;
    case key::f3: st.work = 2, st.commode = 6; break;
    case key::f4: st.work = 2, st.commode = 9; break;
    case key::pgup:
        st.mode = 0, st.submode = 0, st.digit = 0;
        draw_page(p);
        break;
    case key::pgdn:
        st.mode = 10, st.submode = 0, st.digit = 0;
        draw_page(p);
        break;
    // keycode is left untouched, so the editor can still read the key that started it.
    default: st.work = 1; break;
    }
    locate(p);
}

}  // namespace pgm
