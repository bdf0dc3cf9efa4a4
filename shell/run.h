// Program entry shared by the three deliverables: each main binds its profile and calls this.
#pragma once

#include "profiles/variant_profile.h"

namespace pgm {

int run_program(const VariantProfile& prof, int argc, char** argv);

}  // namespace pgm
