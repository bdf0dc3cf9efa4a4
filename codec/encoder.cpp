// The address checks run first, in a fixed order, and the first failure is the answer; only then
// is the image built.
#include "codec/encoder.h"

#include <algorithm>

#include "codec/address.h"
#include "codec/digits.h"

namespace pgm {

std::uint8_t dpda_pn(const char* disppn, std::uint8_t* datapn, std::uint8_t* frame) {
    std::uint32_t v = 0;
    for (int k = 0; k < 7; ++k) v = v * 10 + (static_cast<std::uint8_t>(disppn[k]) & 0x0F);
    if (!valid_address(v)) return 0;
    for (int i = 0; i < 3; ++i) frame[i] = (v >> i) & 1;
    for (int k = 0; k < 18; ++k) datapn[k] = (v >> (20 - k)) & 1;
    return 1;
}

namespace {

bool same3(const std::uint8_t* a, const std::uint8_t* b) { return std::equal(a, a + 3, b); }

// The two addresses of a pair share one frame field: an inactive address yields to its partner.
// Returns false when both are active and their frames differ.
bool pair_frame(std::uint8_t* field, const std::uint8_t* first_frame, const Structaddr& first, const Structaddr& second) {
    if (same3(field, first_frame)) return true;
    if (first.pnenable == 0) return true;  // the second address's frame stays
    if (second.pnenable == 0) {
        std::copy(first_frame, first_frame + 3, field);
        return true;
    }
    return false;
}

void hex_pairs(image& img, std::size_t at, const char* text, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) img[at + i] = c2_to_b8(text + 2 * i);
}

std::uint8_t addresses(const PagerConfig& c, pcf_array& w1, pcf_array& w2, pcf_array& w3) {
    const auto& a = c.address;
    if (!dpda_pn(a[0].pn.data(), &w1[1], &w3[0])) return 0;
    std::uint8_t frame12[3] = {w3[0], w3[1], w3[2]};
    if (!dpda_pn(a[1].pn.data(), &w1[20], &w3[0])) return 1;
    if (!pair_frame(&w3[0], frame12, a[0], a[1])) return 7;
    if (!dpda_pn(a[2].pn.data(), &w2[1], &w3[3])) return 2;
    std::uint8_t frame34[3] = {w3[3], w3[4], w3[5]};
    if (!dpda_pn(a[3].pn.data(), &w2[20], &w3[3])) return 3;
    if (!pair_frame(&w3[3], frame34, a[2], a[3])) return 8;

    auto both = [&a](int i, int j) { return a[static_cast<std::size_t>(i)].pnenable == 1 && a[static_cast<std::size_t>(j)].pnenable == 1; };
    const std::uint8_t* bits[4] = {&w1[1], &w1[20], &w2[1], &w2[20]};
    auto equal = [&](int i, int j) { return compadr(bits[i], bits[j]) == 1 && both(i, j); };
    if (equal(0, 1)) return 4;
    // Addresses in different frames never collide, except inside a pair, which shares one.
    if (same3(&w3[0], &w3[3])) {
        if (equal(0, 2) || equal(0, 3)) return 4;
        if (equal(1, 2) || equal(1, 3)) return 5;
    }
    if (equal(2, 3)) return 6;
    return 9;
}

}  // namespace

std::uint8_t conv_databufout(const VariantProfile& prof, const PagerConfig& c, const pcf_array& rarray3,
                             encoder_out out) {
    pcf_array& w1 = out.warray1;
    pcf_array& w2 = out.warray2;
    pcf_array& w3 = out.warray3;
    if (std::uint8_t code = addresses(c, w1, w2, w3); code != 9) return code;

    const image_layout& lay = prof.layout;
    image b{};
    hex_pairs(b, 0, c.hellomsg1.data(), lay.hello1_bytes);
    hex_pairs(b, lay.hello1_bytes, c.hellomsg2.data(), lay.hello2_bytes);
    hex_pairs(b, 40, c.progena.data(), 12);
    hex_pairs(b, 52, c.progdis.data(), 12);
    b[64] = lay.language_and_alert ? c.language : 0;
    b[66] = c.dispformat;
    b[67] = c.wri_format;
    b[68] = c.range;
    b[69] = static_cast<std::uint8_t>(dpda_subadr(c.subadr.data(), 3));
    b[70] = c.repeatalt;
    b[71] = static_cast<std::uint8_t>(c.alerttime + lay.alerttime_offset);
    b[72] = c.contrast;
    b[73] = c.dateformat;
    b[74] = lay.language_and_alert ? c.alert : 0;
    b[76] = c.subact;
    for (int i = 0; i < 4; ++i) {
        if (c.address[static_cast<std::size_t>(i)].msgtype == 1) b[77] |= static_cast<std::uint8_t>(1 << i);
        if (c.address[static_cast<std::size_t>(i)].pnenable == 1) b[78] |= static_cast<std::uint8_t>(1 << i);
    }

    // Active drops get consecutive runs of slots from 65 on, each as long as the drop.
    std::uint8_t scallno = 65, posi = 211, drop_endno = 0;
    for (std::size_t j = 0; j < 12; ++j) {
        const Structpbox& box = c.pubbox[j];
        auto len = static_cast<std::uint8_t>(dpda_subadr(box.length.data(), 2));
        bool active = box.active == 1;
        b[79 + 2 * j] = static_cast<std::uint8_t>(len | (active ? 0x80 : 0));
        b[80 + 2 * j] = active ? scallno : 0;
        if (active) {
            scallno = static_cast<std::uint8_t>(scallno + len);
            b[posi++] = static_cast<std::uint8_t>(j);
            ++drop_endno;
        }
    }
    for (std::size_t j = 0; j < 12; ++j) hex_pairs(b, 103 + 9 * j, c.pubbox[j].title.data(), lay.title_bytes);
    if (drop_endno == 0) b[211] = 0xFF;
    b[223] = drop_endno;

    for (std::size_t i = 0; i < 16; ++i) b[224 + i] = lay.fixed_display_bytes ? 1 : c.call[i];
    b[240] = 0xAA;
    b[241] = lay.fixed_display_bytes ? 1 : c.numchar;
    b[242] = c.testaddract;
    b[243] = static_cast<std::uint8_t>(lay.recall_off_value ? c.recalltime * 30 : (c.recalltime + 1) * 30);
    b[244] = lay.rangehold_byte ? static_cast<std::uint8_t>(c.rangehold + 2) : c.recallact;
    out.databufout = b;

    // The decoder stores a switched-off flag for each address.
    w1[0] = c.address[0].pnenable == 0 ? 1 : 0;
    w1[19] = c.address[1].pnenable == 0 ? 1 : 0;
    w2[0] = c.address[2].pnenable == 0 ? 1 : 0;
    w2[19] = c.address[3].pnenable == 0 ? 1 : 0;

    w3[17] = 0;
    w3[20] = 0;
    w3[7] = c.baudrate;
    std::uint8_t recestime = c.baudrate == 0 ? 2 : 3;
    w3[9] = (recestime >> 1) & 1;
    w3[10] = recestime & 1;
    w3[23] = rarray3[23];
    for (std::size_t i = 25; i <= 35; ++i) w3[i] = rarray3[i];
    return 9;
}

}  // namespace pgm
