// The field editor.
#include "config/setconfig.h"

#include "screen/locate.h"

namespace pgm {

void setconfig(programmer& p) {
    locate(p);
    p.st.work = 0;
}

}  // namespace pgm
