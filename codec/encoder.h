// The encoder: checks the four addresses and turns the configuration into the pager image and
// the decoder's arrays.
#pragma once

#include <cstdint>

#include "model/pager_config.h"
#include "profiles/variant_profile.h"

namespace pgm {

struct encoder_out {
    image& databufout;
    pcf_array& warray1;
    pcf_array& warray2;
    pcf_array& warray3;
};

// Result codes: 0..3 address 1..4 invalid; 4..6 equal addresses; 7, 8 the frames of a pair
// differ; 9 done. On 0..8 the image is left as it was; the arrays may hold part of the addresses.
// `rarray3` gives the bits the decoder carries over.
[[nodiscard]] std::uint8_t conv_databufout(const VariantProfile& prof, const PagerConfig& cfg, const pcf_array& rarray3,
                             encoder_out out);

// 1 for a valid address: then its 18 high bits (most significant first) and its 3 frame bits
// (least significant first) are filled; on 0 neither is touched.
std::uint8_t dpda_pn(const char* disppn, std::uint8_t* datapn, std::uint8_t* frame);

}  // namespace pgm
