// Where each field of the 256-byte pager image lies, named once for the encoder, the decoder and
// the field map. The offsets are the same in every program; how much of a text field a program
// fills (the hello lines' split, a title's used bytes) its profile's image layout says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/pager_config.h"

namespace pgm {

// One field, or a run of `count` like entries `stride` bytes apart (the mail drops' fields).
struct image_field {
    std::size_t at;          // the first byte
    std::size_t size = 1;    // bytes of one entry
    std::size_t count = 1;   // entries
    std::size_t stride = 0;  // from one entry's first byte to the next one's

    // The first byte of entry j.
    constexpr std::size_t operator[](std::size_t j) const { return at + stride * j; }
    // The entry whose bytes include `byte`; `count` when none does.
    constexpr std::size_t entry_of(std::size_t byte) const {
        for (std::size_t j = 0; j < count; ++j)
            if (byte >= (*this)[j] && byte < (*this)[j] + size) return j;
        return count;
    }
    constexpr bool holds(std::size_t byte) const { return entry_of(byte) < count; }
};

namespace image_map {

// Bytes 65, 75 and 245..255 belong to no field: the encoder leaves them 0.
inline constexpr image_field hellomsg{.at = 0, .size = 40};  // hellomsg1, hellomsg2 right after it, zeros
inline constexpr image_field progena{.at = 40, .size = 12};
inline constexpr image_field progdis{.at = 52, .size = 12};
inline constexpr image_field language{.at = 64};
inline constexpr image_field dispformat{.at = 66};
inline constexpr image_field wri_format{.at = 67};
inline constexpr image_field range{.at = 68};
inline constexpr image_field subadr{.at = 69};
inline constexpr image_field repeatalt{.at = 70};
inline constexpr image_field alerttime{.at = 71};
inline constexpr image_field contrast{.at = 72};
inline constexpr image_field dateformat{.at = 73};
inline constexpr image_field alert{.at = 74};
inline constexpr image_field subact{.at = 76};
inline constexpr image_field msgtype{.at = 77};   // bit i: address i is PUBLIC
inline constexpr image_field pnenable{.at = 78};  // bit i: address i is ACTIVE
// Mail drop j: its length with pbox_active, its start slot (0 when inactive), its title.
inline constexpr image_field pbox_length{.at = 79, .count = 12, .stride = 2};
inline constexpr image_field scall{.at = 80, .count = 12, .stride = 2};
inline constexpr image_field pbox_title{.at = 103, .size = 9, .count = 12, .stride = 9};
inline constexpr image_field drop_list{.at = 211, .size = 12};  // the active drops' numbers, in order
inline constexpr image_field drop_endno{.at = 223};             // how many drops are active
inline constexpr image_field call{.at = 224, .size = 16};       // call1a, call1b, ... call4d
inline constexpr image_field mark{.at = 240};
inline constexpr image_field numchar{.at = 241};
inline constexpr image_field testaddract{.at = 242};
inline constexpr image_field recalltime{.at = 243};  // in seconds
inline constexpr image_field recallact{.at = 244};   // or the range hold-time, as the profile says
inline constexpr image_field rangehold = recallact;

inline constexpr std::uint8_t pbox_active = 0x80;    // in a length byte; the low 7 bits the length
inline constexpr std::uint8_t first_slot = 65;       // the first active drop's start slot
inline constexpr std::uint8_t no_active_drop = 0xFF; // the drop list's first byte when none is active
inline constexpr std::uint8_t mark_value = 0xAA;

inline constexpr image_field fields[] = {
    hellomsg, progena, progdis, language, dispformat, wri_format, range, subadr, repeatalt, alerttime,
    contrast, dateformat, alert, subact, msgtype, pnenable, pbox_length, scall, pbox_title, drop_list,
    drop_endno, call, mark, numchar, testaddract, recalltime, recallact,
};

// Every byte of every field inside the image and claimed by one field only.
constexpr bool fields_apart() {
    std::array<bool, image_size> taken{};
    for (const image_field& f : fields)
        for (std::size_t j = 0; j < f.count; ++j)
            for (std::size_t i = f[j]; i < f[j] + f.size; ++i) {
                if (i >= taken.size() || taken[i]) return false;
                taken[i] = true;
            }
    return true;
}
static_assert(fields_apart());

}  // namespace image_map

}  // namespace pgm
