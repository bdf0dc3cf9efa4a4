// The command-line modes for scripts and for wiring up hardware: write a file to a pager, read a
// pager into a file, and exercise the interface lines. No screen; messages on stderr.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/port.h"
#include "profiles/variant_profile.h"

namespace pgm {

struct cli_target {
    const VariantProfile& prof;
    port& lpt;
    clock& clk;
};

// Loads FILE, checks the mail drops (correcting them only with `autocorrect`, where the program
// offers the correction) and the addresses, writes and verifies as F1 does. Prints "ok" or
// "fail"; 0 on ok.
int write_file_mode(const cli_target& t, const std::string& file, bool autocorrect);

// Reads a pager as F2 does and saves what it read as a 370-byte file. 0 on success.
int read_file_mode(const cli_target& t, const std::string& out);

// Sets each output line in turn, holding it `hold_ms`, shows the inputs while it is held, then
// leaves the idle pattern.
int port_test_mode(const cli_target& t, unsigned hold_ms);

}  // namespace pgm
