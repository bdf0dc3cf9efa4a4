// The jobs that talk to a pager, for scripts and for wiring up hardware: write a file to a pager,
// read a pager into a file, check a pager against a file, and exercise the interface lines. No
// screen; messages on stderr.
#pragma once

#include <functional>
#include <string>

#include "bus/lines.h"
#include "model/outcome.h"
#include "os/clock.h"
#include "port/port.h"
#include "os/stop_signals.h"
#include "profiles/variant_profile.h"

namespace pgm {

struct record_context;
struct programmer;
struct transfer_report;

struct cli_target {
    const VariantProfile& prof;
    port& lpt;
    clock& clk;
    // Asked at the transfer's safe points; a stop ends it there with the lines idle, and the
    // mode says "interrupted" and gives stopped_code.
    stop_query* stop = nullptr;
    // Called once the pager is done with, before the verdict is printed: closes what the run
    // writes besides the pager (a trace, the simulated pager's store). `whole` is false after a
    // stop. A failure carries the message for what could not be written; the mode then prints
    // it instead of its verdict and gives 1, so no "ok" ever stands above a failure.
    std::function<outcome(bool whole)> finish = {};
    bus_speed speed = bus_speed::design;  // of writes; reads keep the design timing
    record_context* record = nullptr;     // where transfers are recorded; nullptr: nowhere
};

// What a mode gives when a stop cut its transfer short; a stop that comes after the last safe
// point lets the result stand.
inline constexpr int stopped_code = -1;

// Loads FILE, checks the mail drops (correcting them only with `autocorrect`, where the program
// offers the correction) and the addresses, writes and verifies as F1 does (at t.speed, with the
// repeat at the design timing a failed fast write gets, announced on stderr). Prints "ok" or
// "fail" (or "interrupted") on stdout; 0 on ok. An active private address that an earlier write
// used is warned about. A file that looks like another program's is refused with the note (2)
// unless `force`.
int write_file_mode(const cli_target& t, const std::string& file, bool autocorrect, bool force = false);

// Reads a pager as F2 does and saves what it read as a 370-byte file. 0 on success; 1, with
// nothing saved, when no pager acknowledged its address ("no pager answered").
int read_file_mode(const cli_target& t, const std::string& out);

// Reads the pager as F2 does and compares image and arrays with what FILE encodes, as the
// read-back of F1 compares them. Writes nothing.
int verify_mode(const cli_target& t, const std::string& file);

// Sets each output line in turn, holding it `hold_ms`, shows the inputs while it is held, then
// leaves the idle pattern (also after a stop).
int port_test_mode(const cli_target& t, unsigned hold_ms);

// --list-ports: the parallel ports (/dev/parport*) and the FT232H adapters there are, each as
// --port names it, or that there are none. 0, or 2 when the USB bus could not be searched.
int list_ports_mode();

}  // namespace pgm
