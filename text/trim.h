// Blanks off the ends of a text: the profiles' table rows carry the blanks that place them on the
// screen, and the command line, the files and the messages show them without.
#pragma once

#include <string>
#include <string_view>

namespace pgm {

// Without leading blanks: a table row keeps the blanks that pad it to its column.
inline std::string left_trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

// Without trailing blanks.
inline std::string right_trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Without leading and trailing blanks.
inline std::string trimmed(std::string_view s) { return left_trimmed(right_trimmed(s)); }

}  // namespace pgm
