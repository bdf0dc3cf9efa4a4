// The encoder: checks the four addresses and turns the configuration into the pager image and
// the decoder's arrays.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "model/pager_config.h"
#include "profiles/variant_profile.h"

namespace pgm {

struct encoder_out {
    image& databufout;
    pcf_array& warray1;
    pcf_array& warray2;
    pcf_array& warray3;
};

// The encoder's result codes by name; the numbers are the codes themselves.
enum class encode_result : std::uint8_t {
    address1_invalid = 0,
    address2_invalid = 1,
    address3_invalid = 2,
    address4_invalid = 3,
    address1_same = 4,  // as address 2, or, when the two frame fields are equal, as address 3 or 4
    address2_same = 5,  // as address 3 or 4, the two frame fields equal
    address3_same = 6,  // as address 4
    frames12 = 7,       // addresses 1 and 2 both active and in different frames
    frames34 = 8,       // addresses 3 and 4 likewise
    done = 9,
};

// Short of done, the image is left as it was; the arrays may hold part of the addresses.
// `rarray3` gives the bits the decoder carries over.
[[nodiscard]] encode_result conv_databufout(const VariantProfile& prof, const PagerConfig& cfg,
                                            const pcf_array& rarray3, encoder_out out);

// 1 for a valid address: then its 18 high bits (most significant first) and its 3 frame bits
// (least significant first) are filled; on 0 neither is touched.
std::uint8_t dpda_pn(const char* disppn, std::uint8_t* datapn, std::uint8_t* frame);

// Each mail drop's length (8-bit) and whether it is active.
struct drop_lengths {
    std::array<std::uint8_t, 12> length{};
    std::array<bool, 12> active{};
};

// The image bytes the encoder derives from the drops: each active drop's start slot (inactive
// ones 0), the list of active drops and its count. Used by the encoder and by the field map,
// which recomputes them from stored bytes.
void assign_slots(std::span<std::uint8_t, image_size> img, const drop_lengths& drops);

}  // namespace pgm
