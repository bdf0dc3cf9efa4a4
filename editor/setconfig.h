// The field editor: applies one key to the field under the cursor.
#pragma once

#include "state/programmer.h"

namespace pgm {

// Handles st.keycode while st.work is 1; always ends with the cursor on the field and work 0.
void setconfig(programmer& p);

}  // namespace pgm
