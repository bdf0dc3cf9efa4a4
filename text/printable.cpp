// Escapes for messages. UTF-8 is decoded only far enough to tell a whole printable character
// from a control or a stray byte; overlong forms and surrogates count as stray bytes.
#include "text/printable.h"

#include <cstdint>
#include <cstdio>

namespace pgm {

namespace {

void escape(std::string& out, unsigned char b) {
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    out += esc;
}

// The length of the valid, printable UTF-8 character at the start of `s`, or 0.
std::size_t utf8_printable(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, cp = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, cp = b0 & 0x07;
    else return 0;
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp <= 0x9F) return 0;  // the C1 controls: CSI is 0x9B
    return n;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto b = static_cast<unsigned char>(text[0]);
        std::size_t n = 1;
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out.push_back(text[0]);
        } else if (b >= 0x80 && (n = utf8_printable(text)) != 0) {
            out.append(text.substr(0, n));
        } else {
            n = 1;
            escape(out, b);
        }
        text.remove_prefix(n);
    }
    return out;
}

}  // namespace pgm
