// One running programmer: the profile it was built with, its console, port and clock, and all the
// state the handlers share. Owned in one place and passed by reference, so tests can run several.
#pragma once

#include <cstdint>
#include <functional>

#include "codec/address_rules.h"
#include "state/editor_state.h"
#include "model/pager_config.h"
#include "bus/lines.h"
#include "os/clock.h"
#include "term/console.h"
#include "port/port.h"
#include "record/transfer_kinds.h"
#include "profiles/variant_profile.h"

namespace pgm {

// One pager transfer as it ended, for whoever keeps a record of them.
struct transfer_report {
    record_operation operation;
    transfer_result result;     // supply: no transfer, no supply
    std::uint64_t duration_ns;  // on the programmer's clock
    unsigned differences;       // bytes read back different from what was written
    bool wrote;                 // databufout and warray1..3 were sent (else databufin, rarray1..3 read)
    transfer_timing timing = transfer_timing::design;  // the bus timing the result comes from
    // Why a fail did not verify or a read gave no contents; supply and interrupted name their own.
    failure_cause cause = failure_cause::none;
};

struct programmer {
    programmer(const VariantProfile& p, console& c, port& l, clock& k) : prof(p), con(c), lpt(l), clk(k) {}

    const VariantProfile& prof;
    console& con;
    port& lpt;
    clock& clk;
    iface_ctx bus{lpt, clk, prof.timing, prof.readback_length};

    bool simulated_pager = false;  // shown in the frame, so no one takes a simulated write for real
    std::function<void(const transfer_report&)> on_transfer;  // told of every transfer; may be empty
    // Asked once a write is encoded, before its first line moves: false, and it does not start
    // (whoever answers keeps why). May be empty.
    std::function<bool(record_operation)> before_write;

    EditorState st;
    editor_scratch scratch;
    PagerConfig cfg;
    address_rules_state rules;

    image databufout{};
    image databufin{};
    pcf_array warray1{}, warray2{}, warray3{};
    pcf_array rarray1{}, rarray2{}, rarray3{};

    vscreen& scr() { return con.screen(); }
};

}  // namespace pgm
