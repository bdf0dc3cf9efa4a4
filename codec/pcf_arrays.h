// The decoder's three arrays of 38 bits, one bit per byte: the fixed default bits of array 3 and
// the copy and compare used around every transfer.
#pragma once

#include <cstdint>

#include "model/pager_config.h"

namespace pgm {

// Bits 6, 8 and 37 to 1; 11..19 and 21..36 to 0. The others are the encoder's.
void deflt5001warray3(pcf_array& warray3);

void mov38(pcf_array& to, const pcf_array& from);

// 1 when all 38 bytes are equal.
[[nodiscard]] std::uint8_t cmp38(const pcf_array& startadr1, const pcf_array& startadr2);

void initram5001(pcf_array& rarray1, pcf_array& rarray2, pcf_array& rarray3);

}  // namespace pgm
