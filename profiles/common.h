// Texts, tables and defaults that the three deliverables share, and the compile-time checks
// that every profile's texts and positions fit the 80 x 25 screen and its image layout the image.
#pragma once

#include <array>
#include <string_view>

#include "model/image_map.h"
#include "profiles/variant_profile.h"

namespace pgm::tables {

inline constexpr std::array<std::string_view, 2> msgtype{"PRIVATE", "PUBLIC "};
inline constexpr std::array<std::string_view, 2> inactive_active{"INACTIVE", "ACTIVE  "};
inline constexpr std::array<std::string_view, 16> contrast{
    "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15"};
inline constexpr std::array<std::string_view, 2> dispformat{"NORMAL ", "WRAP   "};
inline constexpr std::array<std::string_view, 2> dateformat{"DD/MM/YY", "MM/DD/YY"};
inline constexpr std::array<std::string_view, 2> range{"IN RANGE ", "OUT RANGE"};
inline constexpr std::array<std::string_view, 2> calldisp{"NUM  ", "ALPHA"};
inline constexpr std::array<std::string_view, 3> wri_format_incre{"NORMAL ", "INCRE-1", "INCRE-8"};
inline constexpr std::array<std::string_view, 2> baudrate_padded{" 512 bps", "1200 bps"};
inline constexpr std::array<std::string_view, 2> repeatalt{"ENABLE ", "DISABLE"};
inline constexpr std::array<std::string_view, 3> alerttime_times{"8 times", "12times", "16times"};

// The interface waits of kaprog and mprog: one set for both.
inline constexpr timing_counts shared_timing{
    .line_settle = 129,
    .bus_settle = 54441,
    .write_cycle = 20123,
    .reset_low = 20577,
    .reset_high = 16481,
    .bit_setup = 97,
    .bit_clock = 142,
    .bit_sample = 97,
    .prog_pulse = 16027,
};

// The messages worded alike in kaprog and kaprog01; each profile copies and amends them.
inline constexpr std::array<std::string_view, 25> first_wording_messages{
    "",  // 0
    "",  // 1 bar: drawn piece by piece
    " Exit? (Y/N)",  // 2 exit_question
    " Read from pager...",  // 3 reading
    " Write to pager...",  // 4 writing
    " Verifying...",  // 5 verifying
    "",  // 6
    " Save config. to file.  Filename: ",  // 7 save_name
    " Saving to file... ",  // 8 saving
    " File exist! Overwrite? (Y/N)",  // 9 file_exists
    " Load file to config.   Filename: ",  // 10 load_name
    " Loading file... ",  // 11 loading
    " Adr. input err! (Range: 0000008-2007663, 2007672-2045055, 2045064-2097143)",  // 12 address_range
    " Same address error!  Please re-enter the address.",  // 13 same_address
    " No power supply error!",  // 14 no_supply
    " Frames of Adr 1 & 2 must be same!  Frames of Adr 3 & 4 must be same!",  // 15 frames
    " Pub. folder data is input incorrectly! Autocorrect & write to pager? (Y/N)",  // 16 drops_before_write
    " Pub. folder data is input incorrectly! Autocorrect & save to file? (Y/N)",  // 17 drops_before_save
    "",  // 18
    "         The responding addr. used as pri. call or be inactived!",  // 19 not_public_active
    "                This address can be used as private call only!",  // 20 private_only
    "        All actived mail drop length is than 100, Auto correct!",  // 21 drops_corrected
    "",  // 22
    "       The drop length can not be 00 when this drop will be active !",  // 23 zero_length
    " All ctived mail drop length  is than 100,this drop can't be actived",  // 24 drop_stays_inactive
};

// What all three deliverables load at start-up; each profile adds its own fields.
constexpr PagerConfig common_defaults() {
    PagerConfig c{};
    constexpr std::array<std::string_view, 4> pns{"2004000", "2004008", "2004016", "2004024"};
    for (std::size_t i = 0; i < 4; ++i) {
        c.address[i].pn = text<8>(pns[i]);
        c.address[i].msgtype = i == 0 ? 0 : 1;  // address 1 is private
        c.address[i].pnenable = 1;
    }
    for (auto& b : c.pubbox) b.active = 1;
    c.progena = text<25>("1E9B2A8E3A39EE0768123682");
    c.progdis = text<25>("9D2C7C0D9E74BC1699891991");
    c.subadr = text<4>("000");
    c.contrast = 7;
    c.baudrate = 1;
    c.testaddract = 1;
    return c;
}

// Compile-time checks of a profile: texts fit their lines and positions lie on the screen.
constexpr bool fits_screen(const VariantProfile& p) {
    if (p.title_line.size() > 77) return false;  // columns 2..78
    for (std::size_t i = 2; i < p.messages.size(); ++i)
        if (p.messages[i].size() > 77) return false;  // from column 2, inside the frame
    for (const auto& l : p.page2_lines)
        if (l.row > 24 || 2 + l.text.size() > 78) return false;
    for (const auto& f : p.page2_fields) {
        int width = f.adds_digit ? f.last + 1 : 0;
        for (auto r : f.table) width = width > static_cast<int>(r.size()) ? width : static_cast<int>(r.size());
        int x_last = f.field == fld::call_grid ? f.x + 15 * 3 : f.x;
        if (f.y < 2 || f.y > 22 || x_last + width > 79) return false;
    }
    return true;
}

// The hello lines and the titles fit their image fields, and their hex pairs the record's texts.
constexpr bool fits_image(const VariantProfile& p) {
    const image_layout& l = p.layout;
    const PagerConfig& c = p.defaults;
    return l.hello1_bytes + l.hello2_bytes <= image_map::hellomsg.size && l.title_bytes <= image_map::pbox_title.size &&
           2U * l.hello1_bytes < c.hellomsg1.size() && 2U * l.hello2_bytes < c.hellomsg2.size() &&
           2U * l.title_bytes < c.pubbox[0].title.size();
}

}  // namespace pgm::tables
