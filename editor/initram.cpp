// The defaults are data of the profile; loading them is a copy.
#include "editor/initram.h"

namespace pgm {

void initram(programmer& p) { p.cfg = p.prof.defaults; }

}  // namespace pgm
