// The budget of the mail drops: active lengths may not add up to more than 100. Checked before
// a write or a save, and repaired on request where the deliverable offers it.
#pragma once

#include <cstdint>

#include "state/programmer.h"

namespace pgm {

// 1 when the mail drops pass, 0 when they fail. Reads only.
[[nodiscard]] std::uint8_t chk_pboxlength(const programmer& p);
// The same check of a configuration outside a running programmer, `submode` standing for the cursor.
[[nodiscard]] std::uint8_t chk_pboxlength(const VariantProfile& prof, const PagerConfig& cfg, std::uint8_t submode);

// Repairs the drops so that the check passes, redraws the values and keeps the cursor field.
void correct_pboxlength(programmer& p);

// Marks drops wheremode..11 inactive.
void inact_hafterpbox(programmer& p, std::uint8_t wheremode);

}  // namespace pgm
