// The address checks run first, in a fixed order, and the first failure is the answer; only then
// is the image built.
#include "codec/encoder.h"

#include <algorithm>

#include "codec/address.h"
#include "codec/digits.h"
#include "model/array_map.h"
#include "model/image_map.h"

namespace pgm {

namespace im = image_map;

std::uint8_t dpda_pn(const char* disppn, std::uint8_t* datapn, std::uint8_t* frame) {
    std::uint32_t v = asc_to_int(disppn);
    if (!valid_address(v)) return 0;
    split_address(v, datapn, frame);
    return 1;
}

void assign_slots(std::span<std::uint8_t, image_size> b, const drop_lengths& drops) {
    // Active drops get consecutive runs of slots, each as long as the drop.
    std::uint8_t scallno = im::first_slot, drop_endno = 0;
    std::size_t posi = im::drop_list.at;
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(im::drop_list.at), im::drop_list.size, 0);
    for (std::size_t j = 0; j < 12; ++j) {
        b[im::scall[j]] = drops.active[j] ? scallno : 0;
        if (!drops.active[j]) continue;
        scallno = static_cast<std::uint8_t>(scallno + drops.length[j]);
        b[posi++] = static_cast<std::uint8_t>(j);
        ++drop_endno;
    }
    if (drop_endno == 0) b[im::drop_list.at] = im::no_active_drop;
    b[im::drop_endno.at] = drop_endno;
}

namespace {

bool same3(const std::uint8_t* a, const std::uint8_t* b) { return std::equal(a, a + frame_bits, b); }

// The two addresses of a pair share one frame field: an inactive address yields to its partner.
// Returns false when both are active and their frames differ.
bool pair_frame(std::uint8_t* field, const std::uint8_t* first_frame, const Structaddr& first, const Structaddr& second) {
    if (same3(field, first_frame)) return true;
    if (first.pnenable == 0) return true;  // the second address's frame stays
    if (second.pnenable == 0) {
        std::copy(first_frame, first_frame + frame_bits, field);
        return true;
    }
    return false;
}

// Where address i's bits and its pair's frame field lie in the write arrays.
struct address_slots {
    encoder_out& out;
    static std::size_t at(int bit) { return static_cast<std::size_t>(bit); }
    pcf_array& array(std::size_t i) const { return array_map::addresses[i].array == 1 ? out.warray1 : out.warray2; }
    std::uint8_t* bits(std::size_t i) const { return &array(i)[at(array_map::addresses[i].first)]; }
    std::uint8_t* frame(std::size_t i) const { return &out.warray3[at(array_map::addresses[i].frame)]; }
    std::uint8_t& off(std::size_t i) const { return array(i)[at(array_map::addresses[i].off)]; }
};

// The two addresses of a pair into their bits: `pair` 0 for addresses 1 and 2, 1 for 3 and 4.
encode_result address_pair(const PagerConfig& c, const address_slots& w, std::size_t pair) {
    using enum encode_result;
    std::size_t first = 2 * pair, second = first + 1;
    const Structaddr& a = c.address[first];
    const Structaddr& b = c.address[second];
    if (!dpda_pn(a.pn.data(), w.bits(first), w.frame(first))) return pair == 0 ? address1_invalid : address3_invalid;
    std::uint8_t first_frame[frame_bits];
    std::copy(w.frame(first), w.frame(first) + frame_bits, first_frame);
    if (!dpda_pn(b.pn.data(), w.bits(second), w.frame(second))) return pair == 0 ? address2_invalid : address4_invalid;
    if (!pair_frame(w.frame(second), first_frame, a, b)) return pair == 0 ? frames12 : frames34;
    return done;
}

encode_result addresses(const PagerConfig& c, const address_slots& w) {
    using enum encode_result;
    for (std::size_t pair = 0; pair < 2; ++pair)
        if (encode_result r = address_pair(c, w, pair); r != done) return r;

    const auto& a = c.address;
    auto equal = [&](std::size_t i, std::size_t j) {
        return compadr(w.bits(i), w.bits(j)) == 1 && a[i].pnenable == 1 && a[j].pnenable == 1;
    };
    if (equal(0, 1)) return address1_same;
    // Addresses in different frames never collide, except inside a pair, which shares one.
    if (same3(w.frame(0), w.frame(2))) {
        if (equal(0, 2) || equal(0, 3)) return address1_same;
        if (equal(1, 2) || equal(1, 3)) return address2_same;
    }
    if (equal(2, 3)) return address3_same;
    return done;
}

void hex_pairs(image& img, std::size_t at, const char* text, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) img[at + i] = c2_to_b8(text + 2 * i);
}

// The hello lines, then the radio programming codes.
void texts(const image_layout& lay, const PagerConfig& c, image& b) {
    hex_pairs(b, im::hellomsg.at, c.hellomsg1.data(), lay.hello1_bytes);
    hex_pairs(b, im::hellomsg.at + lay.hello1_bytes, c.hellomsg2.data(), lay.hello2_bytes);
    hex_pairs(b, im::progena.at, c.progena.data(), im::progena.size);
    hex_pairs(b, im::progdis.at, c.progdis.data(), im::progdis.size);
}

void options(const image_layout& lay, const PagerConfig& c, image& b) {
    b[im::language.at] = lay.language_and_alert ? c.language : 0;
    b[im::dispformat.at] = c.dispformat;
    b[im::wri_format.at] = c.wri_format;
    b[im::range.at] = c.range;
    b[im::subadr.at] = static_cast<std::uint8_t>(dpda_subadr(c.subadr.data(), 3));
    b[im::repeatalt.at] = c.repeatalt;
    b[im::alerttime.at] = static_cast<std::uint8_t>(c.alerttime + lay.alerttime_offset);
    b[im::contrast.at] = c.contrast;
    b[im::dateformat.at] = c.dateformat;
    b[im::alert.at] = lay.language_and_alert ? c.alert : 0;
    b[im::subact.at] = c.subact;
    for (std::size_t i = 0; i < 4; ++i) {
        auto bit = static_cast<std::uint8_t>(1U << i);
        if (c.address[i].msgtype == 1) b[im::msgtype.at] |= bit;
        if (c.address[i].pnenable == 1) b[im::pnenable.at] |= bit;
    }
}

void mail_drops(const image_layout& lay, const PagerConfig& c, image& b) {
    drop_lengths drops;
    for (std::size_t j = 0; j < 12; ++j) {
        const Structpbox& box = c.pubbox[j];
        drops.length[j] = static_cast<std::uint8_t>(dpda_subadr(box.length.data(), 2));
        drops.active[j] = box.active == 1;
        b[im::pbox_length[j]] = static_cast<std::uint8_t>(drops.length[j] | (drops.active[j] ? im::pbox_active : 0));
    }
    assign_slots(b, drops);
    for (std::size_t j = 0; j < 12; ++j) hex_pairs(b, im::pbox_title[j], c.pubbox[j].title.data(), lay.title_bytes);
}

// The display types, the AAh mark, the character count and the recall bytes.
void display_and_recall(const image_layout& lay, const PagerConfig& c, image& b) {
    for (std::size_t i = 0; i < im::call.size; ++i) b[im::call.at + i] = lay.fixed_display_bytes ? 1 : c.call[i];
    b[im::mark.at] = im::mark_value;
    b[im::numchar.at] = lay.fixed_display_bytes ? 1 : c.numchar;
    b[im::testaddract.at] = c.testaddract;
    b[im::recalltime.at] =
        static_cast<std::uint8_t>(lay.recall_off_value ? c.recalltime * 30 : (c.recalltime + 1) * 30);
    b[im::recallact.at] = lay.rangehold_byte ? static_cast<std::uint8_t>(c.rangehold + 2) : c.recallact;
}

// The switched-off flags of the addresses and the option bits of array 3.
void array_bits(const PagerConfig& c, const pcf_array& rarray3, const address_slots& w) {
    for (std::size_t i = 0; i < 4; ++i) w.off(i) = c.address[i].pnenable == 0 ? 1 : 0;

    pcf_array& w3 = w.out.warray3;
    for (int bit : array_map::cleared_by_encoder) w3[static_cast<std::size_t>(bit)] = 0;
    w3[array_map::baudrate] = c.baudrate;
    std::uint8_t recestime = c.baudrate == 0 ? 2 : 3;
    w3[array_map::recestime_high] = (recestime >> 1) & 1;
    w3[array_map::recestime_low] = recestime & 1;
    for (const auto& r : array_map::carried_over)
        for (int i = r.first; i <= r.last; ++i) w3[static_cast<std::size_t>(i)] = rarray3[static_cast<std::size_t>(i)];
}

}  // namespace

encode_result conv_databufout(const VariantProfile& prof, const PagerConfig& c, const pcf_array& rarray3,
                              encoder_out out) {
    const address_slots w{out};
    if (encode_result r = addresses(c, w); r != encode_result::done) return r;
    const image_layout& lay = prof.layout;
    image b{};
    texts(lay, c, b);
    options(lay, c, b);
    mail_drops(lay, c, b);
    display_and_recall(lay, c, b);
    out.databufout = b;
    array_bits(c, rarray3, w);
    return encode_result::done;
}

}  // namespace pgm
