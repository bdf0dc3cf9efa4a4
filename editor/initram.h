// Start-up defaults of the configuration.
#pragma once

#include "state/programmer.h"

namespace pgm {

// Every PagerConfig field gets the deliverable's default; editor state, image buffers and the
// decoder arrays are left alone.
void initram(programmer& p);

}  // namespace pgm
