// Names in a sentence: "a, b or c". The tables of the command line are listed in help lines and
// refusals this way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pgm {

// The words joined by ", ", the last two by `last` (" or ", ", ").
inline std::string word_list(const std::vector<std::string_view>& words, std::string_view last) {
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) s += i + 1 == words.size() ? last : std::string_view(", ");
        s += words[i];
    }
    return s;
}

}  // namespace pgm
