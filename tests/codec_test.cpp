// The pager image codec: the encoder against layouts written out by hand, its result codes, the
// decoder's handling of values the encoder never makes, and round trips per deliverable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/address.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/pcf_arrays.h"
#include "profiles/kaprog.h"
#include "profiles/kaprog01.h"
#include "profiles/mprog.h"
#include "tests/expected_images.h"

namespace pgm::test {
namespace {

// Holds what one encoder run reads and writes, so the tests can encode a configuration, look at
// single bytes or bits, and hand the same stores to the decoder. The image and w1 to w3 are
// outputs; r3 is an input, array 3 as read from the chip, from which the encoder carries some bits
// over. Nothing is cleared between runs, and several tests encode twice into the same stores to
// show that old contents do not leak through. as_file joins the 256 image bytes and the three
// 38-byte arrays in file order, 370 bytes in all.
struct stores {
    image img{};
    pcf_array w1{}, w2{}, w3{};
    pcf_array r3{};
    encode_result encode(const VariantProfile& prof, const PagerConfig& c) { return conv_databufout(prof, c, r3, {img, w1, w2, w3}); }
    file_bytes as_file() const {
        file_bytes f{};
        auto at = std::copy(img.begin(), img.end(), f.begin());
        for (const auto* a : {&w1, &w2, &w3}) at = std::copy(a->begin(), a->end(), at);
        return f;
    }
};

// Differing bytes are reported one by one with their index instead of stopping at the first. The
// casts to int make the values print as numbers, not characters.
void expect_bytes(const file_bytes& got, const file_bytes& want) {
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(int(got[i]), int(want[i])) << "byte " << i;
}

TEST(encoder, default_configurations_in_save_order) {
    for (const auto& k : default_files) {
        SCOPED_TRACE(k.prof.program);
        stores s;
        ASSERT_EQ(s.encode(k.prof, k.prof.defaults), encode_result::done);
        // The expected bytes are in the form a save produces, so the array 3 defaults go in after
        // the encoder. In the other order the encoder would have the last word, as it does for a
        // write to the pager.
        deflt5001warray3(s.w3);
        expect_bytes(s.as_file(), k.bytes());
    }
}

// Starts from the kaprog defaults and replaces the addresses from the first on. Shorter lists
// leave the remaining entries as they were; neither list may hold more than the four addresses
// there are.
PagerConfig with_addresses(std::initializer_list<const char*> pns, std::initializer_list<int> enabled = {1, 1, 1, 1}) {
    PagerConfig c = kaprog_profile.defaults;
    int i = 0;
    for (const char* pn : pns) c.address[static_cast<std::size_t>(i++)].pn = text<8>(pn);
    // The second loop starts again at address 1, so enabled lines up with pns by position.
    i = 0;
    for (int e : enabled) c.address[static_cast<std::size_t>(i++)].pnenable = static_cast<std::uint8_t>(e);
    return c;
}

TEST(encoder, result_codes) {
    struct code_case {
        const char* name;
        PagerConfig cfg;
        encode_result code;
    };
    using enum encode_result;
    // An address splits into a frame, its value modulo 8, and a codeword part, its value divided
    // by 8. Addresses 1 and 2 must share a frame, and so must 3 and 4. 2004000 is frame 0 and
    // 2004013 is frame 5, hence frames12. 2004000 and 2004001 have the same codeword part, 250500,
    // but frames 0 and 1, so as addresses 1 and 3 they do not collide. The same kind of neighbours
    // as 3 and 4, 2004016 and 2004017, break the shared frame and give frames34, not
    // address3_same. An inactive address 2 takes part in neither comparison.
    const code_case cases[] = {
        {"defaults", with_addresses({"2004000", "2004008", "2004016", "2004024"}), done},
        {"lowest valid address", with_addresses({"0000008", "0000016", "2004016", "2004024"}), done},
        {"highest valid address", with_addresses({"2097143", "2004007", "2004015", "2004023"}), done},
        {"address 1 below 8", with_addresses({"0000007", "2004008", "2004016", "2004024"}), address1_invalid},
        {"both 1 and 2 invalid: the first", with_addresses({"0000007", "2097144", "2004016", "2004024"}), address1_invalid},
        {"address 2 in the idle codeword's block", with_addresses({"2004000", "2007664", "2004016", "2004024"}), address2_invalid},
        {"address 3 in the sync codeword's block", with_addresses({"2004000", "2004008", "2045060", "2004024"}), address3_invalid},
        {"address 4 in the top block", with_addresses({"2004000", "2004008", "2004016", "2097144"}), address4_invalid},
        {"addresses 1 and 2 equal", with_addresses({"2004000", "2004000", "2004016", "2004024"}), address1_same},
        {"addresses 1 and 2 equal, 2 inactive", with_addresses({"2004000", "2004000", "2004016", "2004024"}, {1, 0, 1, 1}), done},
        {"addresses 1 and 3 equal in the same frame", with_addresses({"2004000", "2004008", "2004000", "2004024"}), address1_same},
        {"addresses 1 and 3 equal in other frames", with_addresses({"2004000", "2004008", "2004001", "2004025"}), done},
        {"addresses 2 and 4 equal", with_addresses({"2004000", "2004008", "2004016", "2004008"}), address2_same},
        {"addresses 3 and 4 equal", with_addresses({"2004000", "2004008", "2004016", "2004016"}), address3_same},
        {"addresses 3 and 4 equal in other frames of the pair", with_addresses({"2004000", "2004008", "2004016", "2004017"}), frames34},
        {"frames of 1 and 2 differ", with_addresses({"2004000", "2004013", "2004016", "2004024"}), frames12},
        {"frames of 1 and 2 differ, 2 inactive", with_addresses({"2004000", "2004013", "2004016", "2004024"}, {1, 0, 1, 1}), done},
        {"frames of 3 and 4 differ", with_addresses({"2004000", "2004008", "2004016", "2004025"}), frames34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stores s;
        // A known filler makes an untouched image recognisable; with zeros, an encoder that wrote
        // a zero before failing would go unnoticed.
        s.img.fill(0x5A);
        encode_result code = s.encode(kaprog_profile, c.cfg);
        EXPECT_EQ(code, c.code);
        if (code != done) {
            EXPECT_EQ(s.img[0], 0x5A);  // no image on an error
        }
    }
}

TEST(encoder, an_inactive_address_yields_its_frame_to_its_partner) {
    stores s;
    // 2004013 is 8 * 250501 + 5. Address 2 is off, so its frame 5 is dropped and the pair takes
    // frame 0 from address 1.
    ASSERT_EQ(s.encode(kaprog_profile, with_addresses({"2004000", "2004013", "2004016", "2004024"}, {1, 0, 1, 1})), encode_result::done);
    EXPECT_EQ(std::vector<int>(s.w3.begin(), s.w3.begin() + 3), (std::vector<int>{0, 0, 0}));  // address 1's frame
    EXPECT_EQ(s.w1[19], 1);  // switched off, its address bits still written
    EXPECT_EQ(s.w1[37], 1);  // 2004013 >> 3 = 250501: odd
    // Encoded into the same stores, so the frame bits have to be rewritten from 000 to 101, the
    // binary form of 5.
    ASSERT_EQ(s.encode(kaprog_profile, with_addresses({"2004000", "2004013", "2004016", "2004024"}, {0, 1, 1, 1})), encode_result::done);
    EXPECT_EQ(std::vector<int>(s.w3.begin(), s.w3.begin() + 3), (std::vector<int>{1, 0, 1}));  // frame 5 of address 2
}

TEST(encoder, mail_drops_and_special_values) {
    PagerConfig c = kaprog_profile.defaults;
    stores s;
    ASSERT_EQ(s.encode(kaprog_profile, c), encode_result::done);
    // Only the flags change and the lengths stay, so each length byte must lose its 80h and keep
    // the 5, while the slot byte after it goes back to 0.
    for (auto& b : c.pubbox) b.active = 0;
    ASSERT_EQ(s.encode(kaprog_profile, c), encode_result::done);  // the same run, after active drops
    for (std::size_t j = 0; j < 12; ++j) {
        EXPECT_EQ(s.img[79 + 2 * j], 0x05);
        EXPECT_EQ(s.img[80 + 2 * j], 0x00);
    }
    EXPECT_EQ(s.img[211], 0xFF);
    EXPECT_EQ(s.img[212], 0x00);
    EXPECT_EQ(s.img[223], 0);

    c = kaprog_profile.defaults;
    // The three digits are stored as one binary byte: "255" becomes FFh at byte 69.
    c.subadr = text<4>("255");
    c.pubbox[3].length = text<3>("00");  // only after a load
    ASSERT_EQ(s.encode(kaprog_profile, c), encode_result::done);
    EXPECT_EQ(s.img[69], 0xFF);
    // Drop 3 is active with length 0, so its byte is the bare flag 80h. It takes up no room, which
    // is why drop 4 starts at the same slot.
    EXPECT_EQ(s.img[79 + 6], 0x80);
    EXPECT_EQ(s.img[80 + 6], s.img[80 + 8]);  // the next active drop gets the same slot

    PagerConfig m = mprog_profile.defaults;
    m.call.fill(0);
    m.numchar = 0;
    // 40 hexadecimal digits and the terminator fill the 41 characters. Each pair of digits becomes
    // one byte, so 20 bytes result: "41" lands at byte 20 and "54" at byte 39.
    m.hellomsg2 = text<41>("4142434445464748494A4B4C4D4E4F5051525354");
    ASSERT_EQ(s.encode(mprog_profile, m), encode_result::done);
    EXPECT_EQ(s.img[224], 1);
    EXPECT_EQ(s.img[239], 1);
    EXPECT_EQ(s.img[241], 1);
    EXPECT_EQ(s.img[20], 0x41);
    EXPECT_EQ(s.img[39], 0x54);
}

// Writing: defaults, then the encoder, so the chip's carried-over bits come back; a save puts the
// defaults last and stores them as 0.
TEST(encoder, carried_over_bits_of_array_3) {
    stores w;
    w.r3[30] = 1;
    w.r3[23] = 1;
    w.r3[11] = 1;  // not carried over
    // The order decides the result. Run before the encoder, the defaults are overlaid by bits 30
    // and 23 from r3; run after it, as further down, they set both back to 0.
    deflt5001warray3(w.w3);
    ASSERT_EQ(w.encode(kaprog_profile, kaprog_profile.defaults), encode_result::done);
    EXPECT_EQ(w.w3[30], 1);
    EXPECT_EQ(w.w3[23], 1);
    EXPECT_EQ(w.w3[11], 0);
    deflt5001warray3(w.w3);
    EXPECT_EQ(w.w3[30], 0);
    EXPECT_EQ(w.w3[23], 0);

    PagerConfig slow = kaprog_profile.defaults;
    // The encoder sets bit 9 for baudrate 0, but the decoder does not depend on that: the decoder
    // test further down gets baudrate 0 from all-zero arrays too.
    slow.baudrate = 0;
    ASSERT_EQ(w.encode(kaprog_profile, slow), encode_result::done);
    EXPECT_EQ(w.w3[7], 0);
    EXPECT_EQ(w.w3[9], 1);
    EXPECT_EQ(w.w3[10], 0);
}

TEST(pcf_arrays, compare_and_copy_cover_all_38_bits) {
    pcf_array a{}, b{};
    // The last of the 38 bits is the only difference, so a loop that ended one short would call
    // the arrays equal.
    b[37] = 1;
    // cmp38 returns 1 for equal and 0 for different, the reverse of what memcmp users expect.
    EXPECT_EQ(cmp38(a, b), 0);
    mov38(a, b);
    EXPECT_EQ(cmp38(a, b), 1);
}

TEST(decoder, values_the_encoder_never_makes) {
    // field is a pointer to member, so a single loop can check different configuration fields.
    // byte is the image offset that is set, in a layout that depends on prof.
    struct dec_case {
        const char* name;
        const VariantProfile& prof;
        std::size_t byte;
        std::uint8_t value;
        std::uint8_t PagerConfig::*field;
        std::uint8_t want;
    };
    // The same stored value can decode differently by profile: a 0 at byte 243 is 0, or OFF, for
    // mprog, but wraps to 255 in the 8-bit field for kaprog01.
    const dec_case cases[] = {
        {"recall 60 s", kaprog_profile, 243, 60, &PagerConfig::recalltime, 1},
        {"recall 0 s wraps", kaprog01_profile, 243, 0, &PagerConfig::recalltime, 255},
        {"recall FFh", kaprog_profile, 243, 0xFF, &PagerConfig::recalltime, 7},
        {"mprog recall 0 is OFF", mprog_profile, 243, 0, &PagerConfig::recalltime, 0},
        {"mprog alert 8 seconds", mprog_profile, 71, 8, &PagerConfig::alerttime, 6},
        {"mprog range hold 2 minutes", mprog_profile, 244, 2, &PagerConfig::rangehold, 0},
        {"write format 2 in kaprog01", kaprog01_profile, 67, 2, &PagerConfig::wri_format, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All other bytes and the three arrays are zero, so the decoder also has to get through an
        // image the encoder would not produce.
        image b{};
        b[c.byte] = c.value;
        pcf_array z{};
        PagerConfig cfg = c.prof.defaults;
        conv_databufin(c.prof, cfg, {b, z, z, z});
        EXPECT_EQ(int(cfg.*c.field), int(c.want));
    }
    image b{};
    b[69] = 0xFF;
    // 8Ch is the active flag 80h plus 12, so drop 0 reads as active with length "12".
    b[79] = 0x8C;
    b[81] = 0x7F;  // 127: a tens digit beyond "9"
    pcf_array z{};
    PagerConfig cfg = kaprog_profile.defaults;
    conv_databufin(kaprog_profile, cfg, {b, z, z, z});
    EXPECT_EQ(std::string(cfg.subadr.data()), "255");
    EXPECT_EQ(std::string(cfg.pubbox[0].length.data()), "12");
    EXPECT_EQ(cfg.pubbox[0].active, 1);
    // 127 has no flag bit. Its tens value of 12 is added to the character '0' and gives '<',
    // followed by the 7; the decoder passes this on without limiting it.
    EXPECT_EQ(std::string(cfg.pubbox[1].length.data()), "<7");
    EXPECT_EQ(std::string(cfg.address[0].pn.data()), "0000000");  // all-zero arrays
    // The stored bit means switched off, so an all-zero array decodes as an enabled address.
    EXPECT_EQ(cfg.address[1].pnenable, 1);
    EXPECT_EQ(cfg.baudrate, 0);
}

TEST(codec, encode_then_decode_gives_back_every_field) {
    for (const VariantProfile* prof : {&kaprog_profile, &mprog_profile, &kaprog01_profile}) {
        SCOPED_TRACE(prof->program);
        PagerConfig c = prof->defaults;
        c.address[1].pn = text<8>("0000016");
        c.address[0].pn = text<8>("0000008");
        // Address 3 is switched off below, so the pair's stored frame is that of address 4. Both
        // numbers are in frame 3 (2097139 = 8 * 262142 + 3, 1000003 = 8 * 125000 + 3); in another
        // frame, address 3 would come back changed.
        c.address[2].pn = text<8>("2097139");
        c.address[3].pn = text<8>("1000003");
        c.address[3].msgtype = 0;
        c.address[2].pnenable = 0;
        c.pubbox[4].active = 0;
        c.pubbox[7].length = text<3>("17");
        c.pubbox[11].title[0] = 'F';
        c.hellomsg1[0] = 'A';
        c.progdis[23] = 'E';
        c.subadr = text<4>("137");
        c.contrast = 15;
        c.wri_format = 2;
        c.baudrate = 0;
        // Values that only some layouts can store are chosen from the layout itself, so that what
        // goes in is something the profile can give back.
        c.alerttime = prof->layout.alerttime_offset != 0 ? 18 : 2;
        c.recalltime = 5;
        c.call[5] = 0;
        c.language = prof->layout.language_and_alert ? 4 : 0;
        c.rangehold = prof->layout.rangehold_byte ? 8 : 0;
        stores s;
        ASSERT_EQ(s.encode(*prof, c), encode_result::done);
        // Starting from zeroes and not from the defaults means a nonzero field that the decoder
        // forgets shows up as a difference.
        PagerConfig back{};
        back.hellomsg2 = c.hellomsg2;  // text beyond the decoded characters keeps its value
        for (std::size_t j = 0; j < 12; ++j) back.pubbox[j].title = c.pubbox[j].title;
        conv_databufin(*prof, back, {s.img, s.w1, s.w2, s.w3});
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(std::string(back.address[i].pn.data()), std::string(c.address[i].pn.data())) << i;
            EXPECT_EQ(back.address[i].msgtype, c.address[i].msgtype);
            EXPECT_EQ(back.address[i].pnenable, c.address[i].pnenable);
        }
        for (std::size_t j = 0; j < 12; ++j) {
            EXPECT_EQ(std::string(back.pubbox[j].title.data()), std::string(c.pubbox[j].title.data())) << j;
            EXPECT_EQ(std::string(back.pubbox[j].length.data()), std::string(c.pubbox[j].length.data())) << j;
            EXPECT_EQ(back.pubbox[j].active, c.pubbox[j].active);
        }
        EXPECT_EQ(std::string(back.hellomsg1.data()), std::string(c.hellomsg1.data()));
        EXPECT_EQ(std::string(back.progena.data()), std::string(c.progena.data()));
        EXPECT_EQ(std::string(back.progdis.data()), std::string(c.progdis.data()));
        EXPECT_EQ(std::string(back.subadr.data()), "137");
        for (auto f : {&PagerConfig::contrast, &PagerConfig::wri_format, &PagerConfig::baudrate, &PagerConfig::alerttime,
                       &PagerConfig::recalltime, &PagerConfig::dispformat, &PagerConfig::testaddract, &PagerConfig::subact})
            EXPECT_EQ(back.*f, c.*f);
        // The two layouts store different fields. Language and range hold are compared only where
        // they exist; call, numchar and recallact only in the other layout, although call[5] was
        // changed for all three profiles.
        if (prof->layout.language_and_alert) {
            EXPECT_EQ(back.language, 4);
            EXPECT_EQ(back.rangehold, 8);
        } else {
            EXPECT_EQ(back.call, c.call);
            EXPECT_EQ(back.numchar, c.numchar);
            EXPECT_EQ(back.recallact, c.recallact);
        }
    }
}

TEST(address, validity_and_text) {
    // Values on both sides of each edge. The invalid blocks are eight addresses wide, since the
    // eight frames share one codeword part: 0 to 7, 2007664 to 2007671, 2045056 to 2045063, and
    // 2097144 to 2097151, the end of the 21-bit range.
    for (std::uint32_t v : {8U, 2007663U, 2007672U, 2045055U, 2045064U, 2097143U}) EXPECT_TRUE(valid_address(v)) << v;
    for (std::uint32_t v : {0U, 7U, 2007664U, 2007671U, 2045056U, 2045060U, 2045063U, 2097144U, 2097151U})
        EXPECT_FALSE(valid_address(v)) << v;
    // The filler shows that all seven digits are written. An eight-digit value loses its leading
    // digit, so 12345678 becomes "2345678" and still fits the buffer with its terminator.
    char pn[8] = "xxxxxxx";
    int_to_asc(12345678, pn);
    EXPECT_EQ(std::string(pn), "2345678");
    // Leading zeros do not switch to octal, which would give 8 here.
    EXPECT_EQ(asc_to_int("0000010"), 10U);
}

}  // namespace
}  // namespace pgm::test
