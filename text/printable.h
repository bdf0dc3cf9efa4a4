// Text from outside (file names, option values, library messages) on its way into a message: a
// file name holding an escape sequence must not reach the terminal as one.
#pragma once

#include <string>
#include <string_view>

namespace pgm {

// `text` with every control character (C0, DEL, and the C1 range as UTF-8), every byte that is
// not part of a valid UTF-8 sequence, and the backslash written as \xHH (the backslash as \\).
// Printable ASCII and valid UTF-8 text pass unchanged.
std::string printable(std::string_view text);

}  // namespace pgm
