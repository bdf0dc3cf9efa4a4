// Access to the PagerConfig field that a page-2 field number stands for, shared by the page
// drawing and the editors so both always touch the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "model/pager_config.h"
#include "profiles/variant_profile.h"

namespace pgm {

namespace detail {
// One switch for both constnesses: `Config` is PagerConfig or const PagerConfig.
template <class Config>
auto choice_in(Config& c, const page2_field& f, std::uint8_t submode) -> decltype(&c.language) {
    switch (f.field) {
    case fld::language: return &c.language;
    case fld::repeatalt: return &c.repeatalt;
    case fld::recalltime: return &c.recalltime;
    case fld::dispformat: return &c.dispformat;
    case fld::wri_format: return &c.wri_format;
    case fld::subact: return &c.subact;
    case fld::recallact: return &c.recallact;
    case fld::alert: return &c.alert;
    case fld::alerttime: return &c.alerttime;
    case fld::contrast: return &c.contrast;
    case fld::dateformat: return &c.dateformat;
    case fld::baudrate: return &c.baudrate;
    case fld::range: return &c.range;
    case fld::rangehold: return &c.rangehold;
    case fld::numchar: return &c.numchar;
    case fld::testaddract: return &c.testaddract;
    case fld::call: return &c.call[f.call_index & 15];
    case fld::call_grid: return submode < 4 ? &c.call[4 * submode + (f.call_index & 3)] : nullptr;
    default: return nullptr;
    }
}

template <class Config>
auto text_in(Config& c, const page2_field& f) -> std::span<std::remove_reference_t<decltype(c.subadr[0])>> {
    switch (f.field) {
    case fld::hellomsg1: return c.hellomsg1;
    case fld::hellomsg2: return c.hellomsg2;
    case fld::progena: return c.progena;
    case fld::progdis: return c.progdis;
    case fld::subadr: return c.subadr;
    default: return {};
    }
}
}  // namespace detail

// The choice byte of a page-2 field, or nullptr for text fields and labels.
inline std::uint8_t* choice_of(PagerConfig& c, const page2_field& f, std::uint8_t submode) {
    return detail::choice_in(c, f, submode);
}
inline const std::uint8_t* choice_of(const PagerConfig& c, const page2_field& f, std::uint8_t submode) {
    return detail::choice_in(c, f, submode);
}

// The character buffer of a page-2 text field (hello lines, radio codes, sub address), or empty.
inline std::span<char> text_of(PagerConfig& c, const page2_field& f) { return detail::text_in(c, f); }
inline std::span<const char> text_of(const PagerConfig& c, const page2_field& f) { return detail::text_in(c, f); }

// The page-2 field of a field number in this deliverable, or nullptr.
[[nodiscard]] inline const page2_field* page2_field_of(const VariantProfile& p, std::uint8_t mode) {
    for (const auto& f : p.page2_fields)
        if (f.mode == mode) return &f;
    return nullptr;
}

}  // namespace pgm
