// The inverse of the encoder's layout; bytes the encoder derives (slots, the drop list, counts,
// the AAh mark) are not read.
#include "codec/decoder.h"

#include "codec/address.h"
#include "codec/digits.h"

namespace pgm {

void dadp_pn(const std::uint8_t* datapn, const std::uint8_t* frame, char* disppn) {
    std::uint32_t v = 0;
    for (int i = 0; i < 3; ++i)
        if (frame[i] != 0) v |= 1U << i;
    for (int k = 0; k < 18; ++k)
        if (datapn[k] != 0) v |= 1U << (20 - k);
    int_to_asc(v, disppn);
}

void dadp_subadr(std::uint8_t v, chars<4>& subadr) {
    subadr[0] = static_cast<char>('0' + v / 100);
    subadr[1] = static_cast<char>('0' + (v % 100) / 10);
    subadr[2] = static_cast<char>('0' + v % 10);
}

void dadp_pboxlength(std::uint8_t v, Structpbox& box) {
    box.length[0] = static_cast<char>('0' + v / 10);
    box.length[1] = static_cast<char>('0' + v % 10);
}

namespace {
void hex_text(const image& b, std::size_t at, std::size_t bytes, char* text) {
    for (std::size_t i = 0; i < bytes; ++i) {
        text[2 * i] = b4_to_c1(b[at + i], 'H');
        text[2 * i + 1] = b4_to_c1(b[at + i], 'L');
    }
}
}  // namespace

void conv_databufin(const VariantProfile& prof, PagerConfig& c, decoder_in in) {
    const image& b = in.databufin;
    const image_layout& lay = prof.layout;
    hex_text(b, 0, lay.hello1_bytes, c.hellomsg1.data());
    hex_text(b, lay.hello1_bytes, lay.hello2_bytes, c.hellomsg2.data());
    hex_text(b, 40, 12, c.progena.data());
    hex_text(b, 52, 12, c.progdis.data());
    if (lay.language_and_alert) {
        c.language = b[64];
        c.alert = b[74];
    }
    c.dispformat = b[66];
    c.wri_format = b[67];
    c.range = b[68];
    dadp_subadr(b[69], c.subadr);
    c.repeatalt = b[70];
    c.alerttime = static_cast<std::uint8_t>(b[71] - lay.alerttime_offset);
    c.contrast = b[72];
    c.dateformat = b[73];
    c.subact = b[76];
    if (!lay.fixed_display_bytes) {
        for (std::size_t i = 0; i < 16; ++i) c.call[i] = b[224 + i];
        c.numchar = b[241];
    }
    c.testaddract = b[242];
    c.recalltime = static_cast<std::uint8_t>(lay.recall_off_value ? b[243] / 30 : b[243] / 30 - 1);
    if (lay.rangehold_byte)
        c.rangehold = static_cast<std::uint8_t>(b[244] - 2);
    else
        c.recallact = b[244];

    for (std::size_t i = 0; i < 4; ++i) c.address[i].msgtype = (b[77] >> i) & 1;
    dadp_pn(&in.rarray1[1], &in.rarray3[0], c.address[0].pn.data());
    dadp_pn(&in.rarray1[20], &in.rarray3[0], c.address[1].pn.data());
    dadp_pn(&in.rarray2[1], &in.rarray3[3], c.address[2].pn.data());
    dadp_pn(&in.rarray2[20], &in.rarray3[3], c.address[3].pn.data());
    // The decoder keeps switched-off flags.
    c.address[0].pnenable = in.rarray1[0] == 0 ? 1 : 0;
    c.address[1].pnenable = in.rarray1[19] == 0 ? 1 : 0;
    c.address[2].pnenable = in.rarray2[0] == 0 ? 1 : 0;
    c.address[3].pnenable = in.rarray2[19] == 0 ? 1 : 0;
    c.baudrate = in.rarray3[7];

    for (std::size_t j = 0; j < 12; ++j) {
        std::uint8_t v = b[79 + 2 * j];
        dadp_pboxlength(v & 0x7F, c.pubbox[j]);
        c.pubbox[j].active = (v & 0x80) != 0 ? 1 : 0;
    }
    for (std::size_t j = 0; j < 12; ++j) hex_text(b, 103 + 9 * j, lay.title_bytes, c.pubbox[j].title.data());
}

}  // namespace pgm
