// Row 24: the command bar in navigation, one message during a command, a refusal or an error.
#pragma once

#include <cstdint>

#include "state/programmer.h"

namespace pgm {

// Draws message `commsg` (1 = the command bar; an unknown number leaves the line blank), leaves
// the cursor after its last character and the colour at 1, and throws away keys typed ahead.
void dispcommsg(programmer& p, std::uint8_t commsg);

// Discards every key waiting.
void clr_con(programmer& p);

}  // namespace pgm
