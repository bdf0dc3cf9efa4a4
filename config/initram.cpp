// The defaults are data of the profile; loading them is a copy.
#include "config/initram.h"

namespace pgm {

void initram(programmer& p) { p.cfg = p.prof.defaults; }

}  // namespace pgm
