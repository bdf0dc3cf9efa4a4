// kaprog and kaprog01 walk the drops up to the first inactive one and also refuse a zero length
// under the cursor; mprog totals every active drop.
#include "editor/mail_drops.h"

#include "codec/decoder.h"
#include "codec/digits.h"
#include "screen/pages.h"

namespace pgm {

namespace {
// Checks and repairs the lengths of the twelve mail drops, whose active total may not exceed 100.
// The check returns 1 for acceptable and 0 for refused, and correct_pboxlength shortens or
// deactivates drops from the first one that passes the limit.
std::uint8_t length_of(const Structpbox& b) { return static_cast<std::uint8_t>(dpda_subadr(b.length.data(), 2)); }
}  // namespace

std::uint8_t chk_pboxlength(const programmer& p) { return chk_pboxlength(p.prof, p.cfg, p.st.submode); }

std::uint8_t chk_pboxlength(const VariantProfile& prof, const PagerConfig& cfg, std::uint8_t submode) {
    const auto& drops = cfg.pubbox;
    unsigned total = 0;
    if (prof.drop_check_to_first_inactive) {
        // Refused even when the drop under the cursor is inactive.
        if (length_of(drops[submode % 12]) == 0) return 0;
        for (std::size_t i = 0; i < 12 && drops[i].active == 1; ++i) {
            total += length_of(drops[i]);
            // Exactly 100 still passes.
            if (total > 100) return 0;
        }
        return 1;
    }
    for (const auto& b : drops) {
        if (b.active != 1) continue;
        total += length_of(b);
        if (total > 100) return 0;
    }
    return 1;
}

void inact_hafterpbox(programmer& p, std::uint8_t wheremode) {
    for (std::size_t i = wheremode; i < 12; ++i) p.cfg.pubbox[i].active = 0;
}

void correct_pboxlength(programmer& p) {
    std::uint8_t temp_mode = p.st.mode, temp_submode = p.st.submode;
    auto& drops = p.cfg.pubbox;
    Structpbox& under_cursor = drops[p.st.submode % 12];
    // The check refuses a zero length here, so it becomes 1 before the total is taken.
    if (length_of(under_cursor) == 0) under_cursor.length = text<3>("01");
    unsigned total = 0;
    for (std::uint8_t i = 0; i < 12 && drops[i].active == 1; ++i) {
        unsigned len = length_of(drops[i]);
        if (total + len > 100) {
            // Lengths 40, 50, 30 leave 10: the third drop is cut to 10 and the later ones go
            // inactive. With 40, 60, 30 nothing is left, so the third goes inactive too.
            unsigned rest = 100 - total;
            if (rest == 0) {
                inact_hafterpbox(p, i);
            } else {
                dadp_pboxlength(static_cast<std::uint8_t>(rest), drops[i]);
                inact_hafterpbox(p, static_cast<std::uint8_t>(i + 1));
            }
            break;
        }
        total += len;
    }
    dispconfig(p);
    p.st.mode = temp_mode;
    p.st.submode = temp_submode;
}

}  // namespace pgm
