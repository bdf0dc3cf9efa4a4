// The two commands that talk to the pager: write with read-back and comparison, and read.
#pragma once

#include "config/programmer.h"

namespace pgm {

// State 3: supply test, encoder, write of image and arrays, read-back, "ok!" or "fail!", and
// the address step of an incrementing write format.
void write_to_pager(programmer& p);

// State 2: supply test, read of image and arrays, decode and redraw.
void read_from_pager(programmer& p);

}  // namespace pgm
