// The decoder: a pager image and the decoder's arrays back into the configuration. Any content
// decodes; nothing is checked.
#pragma once

#include <cstdint>

#include "model/pager_config.h"
#include "profiles/variant_profile.h"

namespace pgm {

struct decoder_in {
    const image& databufin;
    const pcf_array& rarray1;
    const pcf_array& rarray2;
    const pcf_array& rarray3;
};

// Fills the fields the image and the arrays carry; the others, and text beyond the decoded
// characters, keep their values.
void conv_databufin(const VariantProfile& prof, PagerConfig& cfg, decoder_in in);

// The 21-bit address of 18 address bits and 3 frame bits, as 7 digit characters.
void dadp_pn(const std::uint8_t* datapn, const std::uint8_t* frame, char* disppn);

// A byte as the 3-digit sub address text.
void dadp_subadr(std::uint8_t datanum, chars<4>& subadr);

// A byte as the 2-digit length text of a mail drop; 100..127 give ":", ";", "<" as tens digit.
void dadp_pboxlength(std::uint8_t datanum, Structpbox& box);

}  // namespace pgm
