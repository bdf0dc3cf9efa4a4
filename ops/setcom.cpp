// The command states, one key at a time. A state that "runs at once" is entered with the key
// that started the command; the others wait for the next key.
#include "ops/setcom.h"

#include "codec/encoder.h"
#include "config/address_steps.h"
#include "config/mail_drops.h"
#include "ops/commands.h"
#include "ops/config_file.h"
#include "ops/pager_io.h"
#include "platform/keys.h"
#include "screen/draw.h"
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

void start_file_name(programmer& p, std::uint8_t message, std::uint8_t next) {
    dispcommsg(p, message);
    p.st.filename.fill('\0');
    p.st.filedigit = 0;
    p.st.commode = next;
}

// Colour 3 while the name is typed.
void file_name_key(programmer& p) {
    color(p, 3);
    inputfilename(p);
    color(p, 1);
}

void save_start(programmer& p) {
    std::uint8_t code = conv_databufout(p.prof, p.cfg, p.rarray3, {p.databufout, p.warray1, p.warray2, p.warray3});
    if (code != 9) {
        encoder_error(p, code);
        return;
    }
    start_file_name(p, 7, 7);
}

void load(programmer& p) {
    dispcommsg(p, 11);
    color(p, 2);
    if (load_config_file(p, typed_file_name(p.st)) == 1) {
        comchkcs(p);
        if (!p.prof.partner_rules && p.cfg.wri_format != 0) get_init_frame(p);
    } else {
        cputs(p, "load file error!");
        p.st.commode = 4;
    }
    color(p, 1);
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
    case 2: read_from_pager(p); break;
    case 3: write_to_pager(p); break;
    case 4: back_to_navigation(p); break;
    case 6: save_start(p); break;
    case 7:
        file_name_key(p);
        if (st.work == 2 && st.keycode == key::enter) {
            if (fileexist(st.filename.data()) == 1) {
                dispcommsg(p, 9);
                st.commode = 8;
            } else {
                comsave(p);
            }
        }
        break;
    case 8:
        if (is_yes(p))
            comsave(p);
        else
            back_to_navigation(p);
        break;
    case 9: start_file_name(p, 10, 10); break;
    case 10:
        file_name_key(p);
        if (st.work == 2 && st.keycode == key::enter) load(p);
        break;
    case 11:
        p.scr().clear();
        st.commode = 255;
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
    default: break;  // no such state: nothing happens
    }
    if (st.work != 2) locate(p);
}

}  // namespace pgm
