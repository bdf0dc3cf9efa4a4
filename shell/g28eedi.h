// The main programmer: start-up, the key loop, shutdown.
#pragma once

#include <cstdint>
#include <functional>

#include "state/programmer.h"

namespace pgm {

// The first half of the programmer: port idle, defaults, page 1 drawn, cursor on address 1.
void g28eedi_startup(programmer& p);
// One pass of the key loop for one key; returns true when the program is to end.
bool g28eedi_key(programmer& p, std::uint16_t keycode);
// Decoder lines reset and the usual colours back.
void g28eedi_shutdown(programmer& p);

// All three: runs until the exit question is answered with yes; `after_key` runs after every
// key's pass (the shell saves the simulated pager's stores there).
void g28eedi(programmer& p, const std::function<void()>& after_key = {});

}  // namespace pgm
