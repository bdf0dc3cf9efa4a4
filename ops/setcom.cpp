// The command states, one key at a time.
#include "ops/setcom.h"

#include "config/mail_drops.h"
#include "platform/keys.h"
#include "screen/locate.h"
#include "screen/message_line.h"

namespace pgm {

namespace {

bool is_yes(const programmer& p) {
    if (p.prof.yes_by_char) return (p.st.keycode & 0xFF) == 'Y' || (p.st.keycode & 0xFF) == 'y';
    return p.st.keycode == key::upper_y;
}

void back_to_navigation(programmer& p) {
    dispcommsg(p, 1);
    p.st.work = 0;
}

}  // namespace

void setcom(programmer& p) {
    EditorState& st = p.st;
    switch (st.commode) {
    case 0:
        dispcommsg(p, 2);
        st.commode = 1;
        break;
    case 1:
        if (is_yes(p)) {
            p.scr().clear();
            st.commode = 255;  // work stays 2: the loop ends in this pass, no cursor placement
        } else {
            back_to_navigation(p);
        }
        break;
    case 12:
    case 14:
        dispcommsg(p, st.commode == 12 ? 16 : 17);
        ++st.commode;
        break;
    case 13:
    case 15:
        // The mail-drop question: corrected on yes where the deliverable offers it, else aborted.
        if (p.prof.drop_autocorrect && is_yes(p)) {
            correct_pboxlength(p);
            st.commode = st.commode == 13 ? 3 : 6;
            setcom(p);  // the write or the save runs in this same pass
            return;
        }
        back_to_navigation(p);
        break;
    default: back_to_navigation(p); break;
    }
    if (st.work != 2) locate(p);
}

}  // namespace pgm
