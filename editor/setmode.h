// Navigation: cursor keys, page keys, the keypad address steps and the command keys.
#pragma once

#include "state/programmer.h"

namespace pgm {

// Handles st.keycode while st.work is 0. Keys it does not own switch work to 1, so the field
// editor gets the same key in the same pass; command keys switch work to 2 with a start state.
void setmode(programmer& p);

}  // namespace pgm
