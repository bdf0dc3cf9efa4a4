// The key loop hands each key to navigation, the field editor and the command state machine,
// tested afresh in that order, so a handler that changes `work` passes the same key on.
#include "shell/g28eedi.h"

#include "config/initram.h"
#include "config/setconfig.h"
#include "config/setmode.h"
#include "ops/setcom.h"
#include "screen/draw.h"
#include "screen/locate.h"
#include "screen/pages.h"

namespace pgm {

void g28eedi_startup(programmer& p) {
    // No critical-error hook is needed: every file operation returns its failure to the caller.
    initram(p);
    dispmenu(p);
    dispconfig(p);
    locate(p);
}

bool g28eedi_key(programmer& p, std::uint16_t keycode) {
    EditorState& st = p.st;
    std::uint8_t c = keycode & 0xFF;
    if (p.prof.raise_lower_case && c >= 'a' && c <= 'z') keycode = static_cast<std::uint16_t>(keycode - 0x20);
    st.keycode = keycode;
    if (st.work == 0) setmode(p);
    if (st.work == 1) setconfig(p);
    if (st.work == 2) setcom(p);
    return st.commode == 255;
}

void g28eedi_shutdown(programmer& p) { color(p, 2); }

void g28eedi(programmer& p) {
    g28eedi_startup(p);
    while (!g28eedi_key(p, p.con.wait_key())) {
    }
    g28eedi_shutdown(p);
}

}  // namespace pgm
