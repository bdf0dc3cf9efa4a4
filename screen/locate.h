// Field numbers to screen positions: the only place where the page layout of the values is fixed.
#pragma once

#include "state/programmer.h"

namespace pgm {

// Moves the cursor to the character of (mode, submode, digit); a combination the layout does not
// have leaves the cursor where it is.
void locate(programmer& p);

}  // namespace pgm
