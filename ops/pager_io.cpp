// Every transfer runs to its end; a pager that did not take the data shows only in the
// comparison of what was read back.
#include "ops/pager_io.h"

#include "codec/encoder.h"
#include "codec/pcf_arrays.h"
#include "config/address_steps.h"
#include "iface/at24c01.h"
#include "iface/pcf5001.h"
#include "ops/commands.h"
#include "screen/draw.h"
#include "screen/message_line.h"

namespace pgm {

namespace {

// Runs the two pager commands, both gated by the supply test and both moving data through the
// buffers in the programmer. A read fills the input buffers and hands them to the decoder; a write
// encodes the configuration, sends it, reads it back into those same input buffers and compares.
// Transfers happen between ini_pin and release_pin, after a reset.
bool supply_missing(programmer& p) {
    if (power_detect(p.bus) != 0) return false;
    dispcommsg(p, 14);
    // State 11 clears the screen and ends the program at the next key; state 4 returns to
    // navigation.
    p.st.commode = p.prof.supply_error_ends ? 11 : 4;
    return true;
}

void read_stores(programmer& p) {
    rd_page(p.bus, 0, p.databufin);
    rd_array(p.bus, 1, p.rarray1);
    rd_array(p.bus, 2, p.rarray2);
    rd_array(p.bus, 3, p.rarray3);
}

}  // namespace

void read_from_pager(programmer& p) {
    if (supply_missing(p)) return;
    dispcommsg(p, 3);
    reset_5001(p.bus);
    ini_pin(p.bus);
    read_stores(p);
    release_pin(p.bus);
    comchkcs(p);
}

void write_to_pager(programmer& p) {
    if (supply_missing(p)) return;
    dispcommsg(p, 4);
    // Defaults before the encoder: the bits the chip carried over must win.
    deflt5001warray3(p.warray3);
    // rarray3 still holds what the last read or load left there; the read-back below overwrites
    // it, so encoding has to come first.
    std::uint8_t code = conv_databufout(p.prof, p.cfg, p.rarray3, {p.databufout, p.warray1, p.warray2, p.warray3});
    // Any code but 9 returns before the reset, so a configuration that can't be encoded never
    // reaches the pager.
    if (code != 9) {
        encoder_error(p, code);
        return;
    }
    reset_5001(p.bus);
    ini_pin(p.bus);
    wr_page(p.bus, 0, p.databufout);
    wr_array(p.bus, 1, p.warray1);
    wr_array(p.bus, 2, p.warray2);
    wr_array(p.bus, 3, p.warray3);
    dispcommsg(p, 5);
    read_stores(p);
    color(p, 2);
    bool good = verifybuf(p.bus, p.databufin, p.databufout) == 1 && cmp38(p.warray1, p.rarray1) == 1 &&
                cmp38(p.warray2, p.rarray2) == 1 && cmp38(p.warray3, p.rarray3) == 1;
    if (good) {
        cputs(p, "ok!");
        // Addresses step only after a verified write, so a failed pager can be tried again with
        // the same ones.
        std::uint8_t f = p.cfg.wri_format;
        if (p.prof.partner_rules) {
            if (f == 1) update_all_addr(p, 0, 1, true);
            if (f == 2) update_all_addr(p, 0, 8, true);
        } else if (f != 0) {
            update_all_addr(p, 0, 0, true);
        }
    } else {
        cputs(p, "fail!");
    }
    color(p, 1);
    // Reached after "ok!" and "fail!" alike, so the bracket opened by ini_pin is closed either
    // way.
    release_pin(p.bus);
    p.st.commode = 4;
}

}  // namespace pgm
