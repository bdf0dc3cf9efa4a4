// The US PC keyboard: which key (scan code) gives which ASCII character.
#include "term/keys.h"

#include <array>

namespace pgm::key {

namespace {

// Scan code per ASCII character 0x00..0x7F on a US keyboard; 0 where no key gives it.
constexpr std::array<std::uint8_t, 128> make_scan_table() {
    std::array<std::uint8_t, 128> t{};
    auto row = [&t](const char* chars, const char* shifted, std::uint8_t first) {
        for (std::uint8_t i = 0; chars[i] != '\0'; ++i) {
            t[static_cast<unsigned char>(chars[i])] = static_cast<std::uint8_t>(first + i);
            t[static_cast<unsigned char>(shifted[i])] = static_cast<std::uint8_t>(first + i);
        }
    };
    row("1234567890-=", "!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
    row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
    t[' '] = 0x39;
    t['\t'] = 0x0F;
    t['\r'] = 0x1C;
    t[0x08] = 0x0E;
    t[0x1B] = 0x01;
    // Ctrl+letter gives the letter's control character on the letter's key.
    for (char c = 'a'; c <= 'z'; ++c) {
        unsigned ctl = static_cast<unsigned>(c - 'a' + 1);
        if (ctl != 0x08 && ctl != 0x09 && ctl != 0x0D && ctl != 0x1B) t[ctl] = t[static_cast<unsigned char>(c)];
    }
    return t;
}

constexpr auto scan_table = make_scan_table();

}  // namespace

std::uint16_t of_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 128 || scan_table[u] == 0) return 0;
    return static_cast<std::uint16_t>(scan_table[u] << 8 | u);
}

}  // namespace pgm::key
