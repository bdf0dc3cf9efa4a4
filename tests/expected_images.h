// Each deliverable's default configuration as the 370 bytes of its saved file, written out from
// the image layout by hand, independently of the encoder.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"

namespace pgm::test {

using file_bytes = std::array<std::uint8_t, 370>;

inline void put_hex(file_bytes& f, std::size_t at, std::string_view hex) {
    auto nib = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) f[at + i / 2] = static_cast<std::uint8_t>(nib(hex[i]) << 4 | nib(hex[i + 1]));
}

// Bits 20..3 of an address, most significant first, from `at`.
inline void put_address_bits(file_bytes& f, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 18; ++k) f[at + static_cast<std::size_t>(k)] = (v >> (20 - k)) & 1;
}

inline void put_common(file_bytes& f, std::uint8_t length, std::uint8_t slot_step) {
    put_hex(f, 40, "1E9B2A8E3A39EE0768123682");
    put_hex(f, 52, "9D2C7C0D9E74BC1699891991");
    f[72] = 7;     // contrast
    f[77] = 0x0E;  // addresses 2..4 public
    f[78] = 0x0F;  // all active
    for (std::size_t j = 0; j < 12; ++j) {
        f[79 + 2 * j] = static_cast<std::uint8_t>(0x80 | length);
        f[80 + 2 * j] = static_cast<std::uint8_t>(0x41 + slot_step * j);
        f[211 + j] = static_cast<std::uint8_t>(j);
    }
    f[223] = 12;
    f[240] = 0xAA;
    f[242] = 1;  // test address active
    // Arrays: 2004000, 2004008, 2004016, 2004024, all frame 0 and active.
    put_address_bits(f, 257, 2004000);
    put_address_bits(f, 276, 2004008);
    put_address_bits(f, 295, 2004016);
    put_address_bits(f, 314, 2004024);
    std::size_t a3 = 332;
    f[a3 + 6] = 1, f[a3 + 7] = 1, f[a3 + 8] = 1, f[a3 + 9] = 1, f[a3 + 10] = 1, f[a3 + 37] = 1;
}

inline file_bytes kaprog_default_file() {
    file_bytes f{};
    put_hex(f, 0, "54415632314B41202020202020202020");
    put_hex(f, 16, "506C43434B686920202020202020202004");
    put_common(f, 5, 5);
    for (std::size_t j = 0; j < 12; ++j) put_hex(f, 103 + 9 * j, "4B4148416A303104");
    for (std::size_t i = 224; i <= 239; ++i) f[i] = 1;
    f[241] = 1;   // numchar
    f[243] = 60;  // recall 60 s
    f[244] = 1;   // recall active
    return f;
}

inline file_bytes mprog_default_file() {
    file_bytes f{};
    put_hex(f, 0, "54415632314D2020202020202020202020202020");
    put_hex(f, 20, "3132333435363738392020202020202020202020");
    put_common(f, 8, 8);
    f[71] = 8;  // alert 8 seconds
    const char digits[] = "0123456789AB";
    for (std::size_t j = 0; j < 12; ++j) {
        put_hex(f, 103 + 9 * j, "464F4C444552");
        f[109 + 9 * j] = static_cast<std::uint8_t>(digits[j]);
        f[110 + 9 * j] = 0x20;
        f[111 + 9 * j] = 0x20;
    }
    for (std::size_t i = 224; i <= 239; ++i) f[i] = 1;
    f[241] = 1;
    f[243] = 0;  // recall OFF
    f[244] = 4;  // range hold 4 minutes
    return f;
}

inline file_bytes kaprog01_default_file() {
    file_bytes f{};
    put_hex(f, 0, "362B5D38482856473C2F4D452020202020202020");
    put_hex(f, 20, "4573484A3D2020202020202004");
    put_common(f, 5, 5);
    for (std::size_t j = 0; j < 12; ++j) put_hex(f, 103 + 9 * j, "4BA148416A303104");
    for (std::size_t i = 224; i <= 239; ++i) f[i] = 1;
    f[241] = 1;
    f[243] = 60;
    f[244] = 1;
    return f;
}

// Each deliverable with the file its default configuration saves as.
struct default_file {
    const VariantProfile& prof;
    file_bytes (*bytes)();
};
inline const default_file default_files[] = {
    {kaprog_profile, kaprog_default_file},
    {mprog_profile, mprog_default_file},
    {kaprog01_profile, kaprog01_default_file},
};

}  // namespace pgm::test
