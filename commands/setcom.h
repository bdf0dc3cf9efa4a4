// The command state machine: the exit question, the pager transfers, save and load.
#pragma once

#include "state/programmer.h"

namespace pgm {

// Handles st.keycode in state st.commode while st.work is 2; when the command ends, work is 0
// and the cursor is back on the field, or commode is 255 and the program ends.
void setcom(programmer& p);

}  // namespace pgm
