// The 370-byte configuration file, also the simulated pager's store file: the 256-byte image,
// then the decoder's arrays 1, 2 and 3 at one byte per bit. This pair is the only code that
// knows the layout; every reader and writer of such bytes goes through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/pager_config.h"

namespace pgm {

inline constexpr std::size_t config_file_size = image_size + 3 * std::tuple_size_v<pcf_array>;

// The file's bytes in its order, as a pager's stores are also kept.
using stored_bytes = std::array<std::uint8_t, config_file_size>;

// Offset in the file of bit `bit` (0..37) of decoder array `n` (1..3).
constexpr std::size_t array_byte(int n, int bit) {
    return image_size + std::tuple_size_v<pcf_array> * static_cast<std::size_t>(n - 1) +
           static_cast<std::size_t>(bit);
}

// The stores one file fills or is made from.
struct file_stores {
    image& img;
    pcf_array& array1;
    pcf_array& array2;
    pcf_array& array3;
};

// An image and three arrays in the file's order.
[[nodiscard]] stored_bytes config_file_bytes(const image& img, const pcf_array& a1, const pcf_array& a2,
                                           const pcf_array& a3);

// The first 370 bytes into the stores, each byte as it stands. False, with the stores untouched,
// when there are fewer than 370.
[[nodiscard]] bool config_file_stores(std::span<const std::uint8_t> bytes, file_stores to);

}  // namespace pgm
