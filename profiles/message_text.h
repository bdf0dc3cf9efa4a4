// The profiles' texts as the command line and the files show them: without the blanks that place
// them on the screen.
#pragma once

#include <string>
#include <string_view>

#include "profiles/variant_profile.h"

namespace pgm {

// Without leading blanks: a table row keeps the blanks that pad it to its column.
inline std::string left_trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

// Without leading and trailing blanks.
inline std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return left_trimmed(s);
}

// Message `n` of the profile as a line of its own.
inline std::string message_text(const VariantProfile& prof, msgno::value n) { return trimmed(prof.messages[n]); }

}  // namespace pgm
