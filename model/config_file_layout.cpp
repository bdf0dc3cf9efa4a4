/*
 * Flattens an image and three arrays into one byte sequence and fills them again; both directions
 * walk the same order and must change together.
 */
#include "model/config_file_layout.h"

#include <algorithm>

namespace pgm {

stored_bytes config_file_bytes(const image& img, const pcf_array& a1, const pcf_array& a2, const pcf_array& a3) {
    stored_bytes bytes{};
    auto at = std::copy(img.begin(), img.end(), bytes.begin());
    for (const pcf_array* a : {&a1, &a2, &a3}) at = std::copy(a->begin(), a->end(), at);
    return bytes;
}

bool config_file_stores(std::span<const std::uint8_t> bytes, file_stores to) {
    // Tested before the first store is written, so short input changes nothing; extra bytes are
    // ignored.
    if (bytes.size() < config_file_size) return false;
    std::size_t at = 0;
    for (std::uint8_t& b : to.img) b = bytes[at++];
    for (pcf_array* a : {&to.array1, &to.array2, &to.array3})
        for (std::uint8_t& b : *a) b = bytes[at++];
    return true;
}

}  // namespace pgm
