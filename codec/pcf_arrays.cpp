// Array helpers.
#include "codec/pcf_arrays.h"

#include "model/array_map.h"

namespace pgm {

// Sets, copies, compares and clears the bit arrays in place; the defaults leave unlisted positions
// as they were.
void deflt5001warray3(pcf_array& w) {
    for (int bit : array_map::set_by_default) w[static_cast<std::size_t>(bit)] = 1;
    // Both ends count: 11..19 clears nine bytes.
    for (const auto& r : array_map::cleared_by_default)
        for (int i = r.first; i <= r.last; ++i) w[static_cast<std::size_t>(i)] = 0;
}

void mov38(pcf_array& to, const pcf_array& from) { to = from; }

// Compares byte values, not truth: 1 against 2 is a mismatch.
std::uint8_t cmp38(const pcf_array& a, const pcf_array& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

void initram5001(pcf_array& r1, pcf_array& r2, pcf_array& r3) {
    r1.fill(0);
    r2.fill(0);
    r3.fill(0);
}

}  // namespace pgm
