// The two commands that talk to the pager: write with read-back and comparison, and read.
#pragma once

#include "state/programmer.h"

namespace pgm {

// State 3: supply test, encoder, write of image and arrays, read-back, "ok!" or "fail!", and
// the address step of an incrementing write format.
void write_to_pager(programmer& p);

// State 2: supply test, read of image and arrays, decode and redraw.
void read_from_pager(programmer& p);

// A stop asked for through bus.stop ends either command at the next safe point, with release_pin
// and "fail!" after the message shown; bus.stopped then says so.

// The pieces both commands and the command-line modes are made of. Each takes a stop between
// its steps; bus.stopped tells afterwards whether it ran whole.
// The array defaults, then the encoder (the bits the chip carried over must win); its result code.
[[nodiscard]] std::uint8_t encode_for_pager(programmer& p);
void send_stores(programmer& p, iface_ctx& bus);   // reset, bracket, image and the three arrays
void read_stores(programmer& p, iface_ctx& bus);   // image and arrays into databufin, rarray1..3
void read_pager(programmer& p, iface_ctx& bus);    // reset, bracket, read_stores, release
// 1 when image and arrays read back equal what was written.
[[nodiscard]] bool stores_verified(programmer& p);

}  // namespace pgm
