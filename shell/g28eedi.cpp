// The main programmer: its start-up and shutdown and the handlers its key loop hands each key to
// (navigation, the field editor, the command state machine).
#include "shell/g28eedi.h"

#include "editor/initram.h"
#include "bus/at24c01.h"
#include "bus/pcf5001.h"
#include "editor/setconfig.h"
#include "editor/setmode.h"
#include "commands/setcom.h"
#include "screen/draw.h"
#include "screen/key_loop.h"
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

void g28eedi_shutdown(programmer& p) {
    reset_5001(p.bus);
    color(p, 2);
}

namespace {
// However the loop is left (a signal, an error), the decoder lines end reset.
key_loop pages_loop(const programmer& p) {
    return {.raise_lower_case = p.prof.raise_lower_case,
            .navigation = setmode,
            .field_editor = setconfig,
            .command = setcom,
            .startup = g28eedi_startup,
            .shutdown = g28eedi_shutdown};
}
}  // namespace

bool g28eedi_key(programmer& p, std::uint16_t keycode) { return key_pass(p, pages_loop(p), keycode); }

void g28eedi(programmer& p, const std::function<void()>& after_key) { run_key_loop(p, pages_loop(p), after_key); }

}  // namespace pgm
