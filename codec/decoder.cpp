// The inverse of the encoder's layout; bytes the encoder derives (slots, the drop list, counts,
// the AAh mark) are not read.
#include "codec/decoder.h"

#include <algorithm>

#include "codec/address.h"
#include "codec/digits.h"
#include "model/array_map.h"
#include "model/image_map.h"

namespace pgm {

namespace im = image_map;

// Rebuilds a configuration from a pager image and the three decoder arrays. conv_databufin drives
// the work: texts and options take their fields from the image, with the profile's layout deciding
// which bytes are present and how they are scaled. The addresses are then joined from bits in the
// arrays, with their types taken from the image, and the mail drops come last.
void dadp_pn(const std::uint8_t* datapn, const std::uint8_t* frame, char* disppn) {
    int_to_asc(joined_address(datapn, frame), disppn);
}

void dadp_subadr(std::uint8_t v, chars<4>& subadr) {
    subadr[0] = static_cast<char>('0' + v / 100);
    subadr[1] = static_cast<char>('0' + (v % 100) / 10);
    subadr[2] = static_cast<char>('0' + v % 10);
}

void dadp_pboxlength(std::uint8_t v, Structpbox& box) {
    const std::array<char, 2> t = length_digits(v);
    std::copy(t.begin(), t.end(), box.length.begin());
}

namespace {

// Each byte becomes two characters, the 'H' one first, so `text` needs room for 2 * bytes. No
// terminator is written.
void hex_text(const image& b, std::size_t at, std::size_t bytes, char* text) {
    for (std::size_t i = 0; i < bytes; ++i) {
        text[2 * i] = b4_to_c1(b[at + i], 'H');
        text[2 * i + 1] = b4_to_c1(b[at + i], 'L');
    }
}

void texts(const image_layout& lay, const image& b, PagerConfig& c) {
    // Both greeting texts lie in one run of the image; the second starts right after the first
    // one's hello1_bytes.
    hex_text(b, im::hellomsg.at, lay.hello1_bytes, c.hellomsg1.data());
    hex_text(b, im::hellomsg.at + lay.hello1_bytes, lay.hello2_bytes, c.hellomsg2.data());
    hex_text(b, im::progena.at, im::progena.size, c.progena.data());
    hex_text(b, im::progdis.at, im::progdis.size, c.progdis.data());
}

void options(const image_layout& lay, const image& b, PagerConfig& c) {
    if (lay.language_and_alert) {
        c.language = b[im::language.at];
        c.alert = b[im::alert.at];
    }
    c.dispformat = b[im::dispformat.at];
    c.wri_format = b[im::wri_format.at];
    c.range = b[im::range.at];
    dadp_subadr(b[im::subadr.at], c.subadr);
    c.repeatalt = b[im::repeatalt.at];
    // The image holds the time with the layout's offset added; the cast keeps the difference
    // modulo 256.
    c.alerttime = static_cast<std::uint8_t>(b[im::alerttime.at] - lay.alerttime_offset);
    c.contrast = b[im::contrast.at];
    c.dateformat = b[im::dateformat.at];
    c.subact = b[im::subact.at];
    if (!lay.fixed_display_bytes) {
        for (std::size_t i = 0; i < im::call.size; ++i) c.call[i] = b[im::call.at + i];
        c.numchar = b[im::numchar.at];
    }
    c.testaddract = b[im::testaddract.at];
    std::uint8_t seconds = b[im::recalltime.at];
    // The image holds seconds and the configuration a step of 30. A byte of 60 gives 2 when the
    // layout has an off value, otherwise 1, since the steps then start with 30 seconds as 0.
    c.recalltime = static_cast<std::uint8_t>(lay.recall_off_value ? seconds / 30 : seconds / 30 - 1);
    if (lay.rangehold_byte)
        c.rangehold = static_cast<std::uint8_t>(b[im::rangehold.at] - 2);
    else
        c.recallact = b[im::recallact.at];
}

}  // namespace

void conv_databufin(const VariantProfile& prof, PagerConfig& c, decoder_in in) {
    const image& b = in.databufin;
    const image_layout& lay = prof.layout;
    texts(lay, b, c);
    options(lay, b, c);

    // The address map says where each address lies: its 18 bits and off flag in array 1 or 2, its
    // frame bits in array 3 whichever of the two that is. The four types share one image byte, bit
    // i for address i.
    for (std::size_t i = 0; i < 4; ++i) {
        const array_map::address_at& at = array_map::addresses[i];
        const pcf_array& arr = at.array == 1 ? in.rarray1 : in.rarray2;
        Structaddr& a = c.address[i];
        a.msgtype = (b[im::msgtype.at] >> i) & 1;
        dadp_pn(&arr[static_cast<std::size_t>(at.first)], &in.rarray3[static_cast<std::size_t>(at.frame)], a.pn.data());
        a.pnenable = arr[static_cast<std::size_t>(at.off)] == 0 ? 1 : 0;  // the decoder keeps switched-off flags
    }
    c.baudrate = in.rarray3[array_map::baudrate];

    for (std::size_t j = 0; j < 12; ++j) {
        // The low seven bits are the length, 0..127. The active flag is tested on the whole byte,
        // before any masking.
        std::uint8_t v = b[im::pbox_length[j]];
        dadp_pboxlength(v & 0x7F, c.pubbox[j]);
        c.pubbox[j].active = (v & im::pbox_active) != 0 ? 1 : 0;
    }
    for (std::size_t j = 0; j < 12; ++j) hex_text(b, im::pbox_title[j], lay.title_bytes, c.pubbox[j].title.data());
}

}  // namespace pgm
