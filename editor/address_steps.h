// The address rules with their redraw: keypad steps, derived public addresses, the step after
// a verified write. The arithmetic is the codec's; this adds what the operator sees.
#pragma once

#include <cstdint>

#include "state/programmer.h"

namespace pgm {

// Partner rules: steps address `addrno` by `delta` (with its partner) and redraws both on page 1.
// Fixed base: the step after a verified write; the arguments are not used.
void update_all_addr(programmer& p, std::uint8_t addrno, std::int16_t delta, bool autoinc);

// Derives the public addresses from address 1 while the write format increments, and redraws them.
void update_pub_addr(programmer& p);

// Fixed base: takes the base from the addresses as they are now.
void get_init_frame(programmer& p);

}  // namespace pgm
