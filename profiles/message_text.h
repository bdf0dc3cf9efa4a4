// The profiles' texts as the command line and the files show them: without the blanks that place
// them on the screen.
#pragma once

#include <string>
#include <string_view>

#include "profiles/variant_profile.h"
#include "text/trim.h"

namespace pgm {

// Message `n` of the profile as a line of its own.
inline std::string message_text(const VariantProfile& prof, msgno::value n) { return trimmed(prof.messages[n]); }

}  // namespace pgm
