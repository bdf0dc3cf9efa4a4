// The key loop hands each key to navigation, the field editor and the command state machine,
// tested afresh in that order, so a handler that changes `work` passes the same key on.
#include "shell/g28eedi.h"

#include "config/initram.h"
#include "iface/at24c01.h"
#include "iface/pcf5001.h"
#include "config/setconfig.h"
#include "config/setmode.h"
#include "ops/setcom.h"
#include "screen/draw.h"
#include "screen/locate.h"
#include "screen/pages.h"

namespace pgm {

void g28eedi_startup(programmer& p) {
    // No critical-error hook is needed: every file operation returns its failure to the caller.
    reset_5001(p.bus);
    release_pin(p.bus);  // the interface's idle pattern
    initram(p);
    dispmenu(p);
    dispconfig(p);
    locate(p);
}

bool g28eedi_key(programmer& p, std::uint16_t keycode) {
    EditorState& st = p.st;
    st.typed_keycode = keycode;
    std::uint8_t c = keycode & 0xFF;
    if (p.prof.raise_lower_case && c >= 'a' && c <= 'z') keycode = static_cast<std::uint16_t>(keycode - 0x20);
    st.keycode = keycode;
    if (st.work == work_mode::navigation) setmode(p);
    if (st.work == work_mode::field_editing) setconfig(p);
    if (st.work == work_mode::command) setcom(p);
    return st.commode == com::end;
}

void g28eedi_shutdown(programmer& p) {
    reset_5001(p.bus);
    color(p, 2);
}

void g28eedi(programmer& p, const std::function<void()>& after_key) {
    // However the loop is left (a signal, an error), the decoder lines end reset.
    struct shutdown_guard {
        programmer& p;
        ~shutdown_guard() { g28eedi_shutdown(p); }
    } guard{p};
    g28eedi_startup(p);
    while (!g28eedi_key(p, p.con.wait_key()))
        if (after_key) after_key();
    if (after_key) after_key();
}

}  // namespace pgm
