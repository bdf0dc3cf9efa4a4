// The configuration of one pager as the operator edits it, and the buffers that carry it to the
// pager: the 256-byte image and the decoder's three 38-bit arrays, one bit per byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pgm {

// A NUL-padded character field of N bytes, as the page editors and the codec see it.
template <std::size_t N>
using chars = std::array<char, N>;

// Builds a chars<N> from a literal at compile time; the rest of the field is NUL.
template <std::size_t N>
constexpr chars<N> text(std::string_view s) {
    chars<N> c{};
    for (std::size_t i = 0; i < s.size() && i < N; ++i) c[i] = s[i];
    return c;
}

struct Structaddr {
    chars<8> pn{};              // 7 decimal digits and a NUL
    std::uint8_t msgtype = 0;   // 0 PRIVATE, 1 PUBLIC
    std::uint8_t pnenable = 0;  // 0 INACTIVE, 1 ACTIVE
};

struct Structpbox {
    chars<19> title{};        // upper-case hex digits, two per pager character, NUL-terminated
    chars<3> length{};        // 2 decimal digits and a NUL
    std::uint8_t active = 0;  // 0 INACTIVE, 1 ACTIVE
};

struct PagerConfig {
    std::array<Structaddr, 4> address{};
    std::array<Structpbox, 12> pubbox{};
    chars<41> hellomsg1{};
    chars<41> hellomsg2{};
    chars<25> progena{};
    chars<25> progdis{};
    chars<4> subadr{};
    std::uint8_t subact = 0;
    std::uint8_t alerttime = 0;
    std::uint8_t contrast = 0;
    std::uint8_t dispformat = 0;
    std::uint8_t dateformat = 0;
    std::uint8_t wri_format = 0;
    std::uint8_t repeatalt = 0;
    std::uint8_t range = 0;
    std::uint8_t baudrate = 0;
    std::uint8_t numchar = 0;
    std::uint8_t testaddract = 0;
    std::uint8_t recallact = 0;
    std::uint8_t recalltime = 0;
    // call1a, call1b, call1c, call1d, call2a, ... call4d: index 4 x (address - 1) + function.
    std::array<std::uint8_t, 16> call{};
    std::uint8_t language = 0;
    std::uint8_t rangehold = 0;
    std::uint8_t alert = 0;
};

inline constexpr std::size_t image_size = 256;
using image = std::array<std::uint8_t, image_size>;          // databufout, databufin
inline constexpr int pcf_array_bits = 38;                    // bits of one decoder array
using pcf_array = std::array<std::uint8_t, pcf_array_bits>;  // warray1..3, rarray1..3: one bit per byte

}  // namespace pgm
