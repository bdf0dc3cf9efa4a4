/*
 * Feeds keys to a table of handlers until one of them sets commode to com::end. run_key_loop waits
 * for a key and key_pass stores it in the editor state, where the handlers and answered_yes find
 * it. exit_step needs two calls: the first shows the question, and the next one judges the key
 * that arrived in between.
 */
#include "screen/key_loop.h"

#include "term/keys.h"

namespace pgm {

bool key_pass(programmer& p, const key_loop& loop, std::uint16_t keycode) {
    EditorState& st = p.st;
    st.typed_keycode = keycode;
    std::uint8_t c = keycode & 0xFF;
    if (loop.raise_lower_case && c >= 'a' && c <= 'z') keycode = static_cast<std::uint16_t>(keycode - 0x20);
    st.keycode = keycode;
    if (st.work == work_mode::navigation) loop.navigation(p);
    if (loop.field_editor != nullptr && st.work == work_mode::field_editing) loop.field_editor(p);
    if (st.work == work_mode::command) loop.command(p);
    return st.commode == com::end;
}

void run_key_loop(programmer& p, const key_loop& loop, const std::function<void()>& after_key) {
    // Built before startup runs, so shutdown follows even when startup or a handler throws; on a
    // normal end it comes after the last after_key.
    struct shutdown_guard {
        programmer& p;
        void (*shutdown)(programmer&);
        ~shutdown_guard() { shutdown(p); }
    } guard{p, loop.shutdown};
    loop.startup(p);
    while (!key_pass(p, loop, p.con.wait_key()))
        if (after_key) after_key();
    if (after_key) after_key();
}

bool answered_yes(const programmer& p, bool by_char) {
    if (by_char) return (p.st.keycode & 0xFF) == 'Y' || (p.st.keycode & 0xFF) == 'y';
    return p.st.keycode == key::upper_y;
}

void exit_step(programmer& p, const exit_question& q) {
    EditorState& st = p.st;
    if (st.commode == com::exit_question) {
        q.show(p, q.question);
        st.commode = com::exit_answer;
    } else if (answered_yes(p, q.yes_by_char)) {
        p.scr().clear();
        st.commode = com::end;  // work stays command: the loop ends in this pass, no cursor placement
    } else {
        q.show(p, q.bar);
        st.work = work_mode::navigation;
    }
}

}  // namespace pgm
