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

inline constexpr std::size_t config_file_size = 256 + 3 * 38;
static_assert(config_file_size == std::tuple_size_v<image> + 3 * std::tuple_size_v<pcf_array>);

// The stores one file fills or is made from.
struct file_stores {
    image& img;
    pcf_array& array1;
    pcf_array& array2;
    pcf_array& array3;
};

// An image and three arrays in the file's order.
[[nodiscard]] std::array<std::uint8_t, config_file_size> config_file_bytes(const image& img, const pcf_array& a1,
                                                                           const pcf_array& a2, const pcf_array& a3);

// The first 370 bytes into the stores, each byte as it stands. False, with the stores untouched,
// when there are fewer than 370.
[[nodiscard]] bool config_file_stores(std::span<const std::uint8_t> bytes, file_stores to);

}  // namespace pgm
