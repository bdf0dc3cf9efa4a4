// The command states, one key at a time. A state that "runs at once" is entered with the key
// that started the command; the others wait for the next key.
#include "commands/setcom.h"

#include "codec/encoder.h"
#include "editor/address_steps.h"
#include "editor/mail_drops.h"
#include "commands/commands.h"
#include "commands/config_file.h"
#include "commands/pager_io.h"
#include "term/keys.h"
#include "screen/draw.h"
#include "screen/key_loop.h"
#include "screen/locate.h"
#include "screen/message_line.h"

namespace pgm {

namespace {

// Handles one keystroke of a running command. setcom dispatches on st.commode, and each state
// either does its work at once or shows a prompt and stores the state that will receive the next
// key. Saving encodes, asks for a name, and asks again if that file exists; loading asks for a
// name and reads it. The mail-drop questions lead back into the write or save once the lengths are
// corrected.
bool is_yes(const programmer& p) { return answered_yes(p, p.prof.yes_by_char); }

void back_to_navigation(programmer& p) {
    dispcommsg(p, msgno::bar);
    p.st.work = work_mode::navigation;
}

// Clears the whole name and its position first, so nothing of an earlier name trails the new one;
// `next` receives the following key.
void start_file_name(programmer& p, msgno::value message, com::value next) {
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
    // Encoding comes before the name prompt, so a configuration that cannot be encoded never gets
    // as far as asking for a file name.
    encode_result code = conv_databufout(p.prof, p.cfg, p.rarray3, {p.databufout, p.warray1, p.warray2, p.warray3});
    if (code != encode_result::done) {
        encoder_error(p, code);
        return;
    }
    start_file_name(p, msgno::save_name, com::save_name);
}

void load(programmer& p) {
    dispcommsg(p, msgno::loading);
    color(p, 2);
    if (load_config_file(p, typed_file_name(p.st))) {
        comchkcs(p);
        // With the fixed-base rules and a write format other than 0, the base must be retaken from
        // the loaded addresses, or later steps would count from the old ones.
        if (!p.prof.partner_rules && p.cfg.wri_format != 0) get_init_frame(p);
    } else {
        cputs(p, "load file error!");
        // Leaves the error text standing until the next key, which result_shown turns into a
        // return to navigation.
        p.st.commode = com::result_shown;
    }
    color(p, 1);
}

}  // namespace

void setcom(programmer& p) {
    EditorState& st = p.st;
    switch (st.commode) {
    case com::exit_question:
    case com::exit_answer:
        exit_step(p, {dispcommsg, msgno::exit_question, msgno::bar, p.prof.yes_by_char});
        break;
    case com::read: read_from_pager(p); break;
    case com::write: write_to_pager(p); break;
    case com::result_shown: back_to_navigation(p); break;
    case com::save: save_start(p); break;
    case com::save_name:
        file_name_key(p);
        // The work test keeps Enter from saving if inputfilename has already left the command.
        if (st.work == work_mode::command && st.keycode == key::enter) {
            if (fileexist(st.filename.data()) == 1) {
                dispcommsg(p, msgno::file_exists);
                st.commode = com::overwrite_answer;
            } else {
                comsave(p);
            }
        }
        break;
    case com::overwrite_answer:
        if (is_yes(p))
            comsave(p);
        else
            back_to_navigation(p);
        break;
    case com::load: start_file_name(p, msgno::load_name, com::load_name); break;
    case com::load_name:
        file_name_key(p);
        if (st.work == work_mode::command && st.keycode == key::enter) load(p);
        break;
    case com::end_after_key:
        p.scr().clear();
        st.commode = com::end;
        break;
    case com::drops_before_write:
        dispcommsg(p, msgno::drops_before_write);
        st.commode = com::drops_write_answer;
        break;
    case com::drops_before_save:
        dispcommsg(p, msgno::drops_before_save);
        st.commode = com::drops_save_answer;
        break;
    case com::drops_write_answer:
    case com::drops_save_answer:
        // The mail-drop question: corrected on yes where the deliverable offers it, else aborted.
        if (p.prof.drop_autocorrect && is_yes(p)) {
            correct_pboxlength(p);
            // commode still tells which question was asked, so it picks the command to resume.
            st.commode = st.commode == com::drops_write_answer ? com::write : com::save;
            setcom(p);  // the write or the save runs in this same pass
            // The nested call has already placed the cursor if its command ended.
            return;
        }
        back_to_navigation(p);
        break;
    default: break;  // no such state: nothing happens
    }
    if (st.work != work_mode::command) locate(p);
}

}  // namespace pgm
