// Shared command steps.
#include "commands/commands.h"

#include "codec/decoder.h"
#include "profiles/message_text.h"
#include "screen/message_line.h"
#include "screen/pages.h"

namespace pgm {

// Both comparisons lean on the numeric order of encode_result: the invalid codes first, then the
// same-address codes, then everything else as frames. Reordering or inserting enumerators changes
// which message comes out here and which address encoder_address computes.
msgno::value encoder_message(encode_result code) {
    return code <= encode_result::address4_invalid ? msgno::address_range
           : code <= encode_result::address3_same  ? msgno::same_address
                                                   : msgno::frames;
}

std::uint8_t encoder_address(encode_result code) {
    // The codes run by address within each kind: 0..3 invalid, 4..6 same, 7 and 8 the pairs' frames.
    const auto n = static_cast<std::uint8_t>(code);
    // Code 5 gives address 1 and code 8 gives address 2, both counted from 0. A code of 9 would
    // give 4, outside 0..3, so callers pass failures only.
    return n <= 3 ? n : n <= 6 ? static_cast<std::uint8_t>(n - 4) : static_cast<std::uint8_t>((n - 7) * 2);
}

std::string encoder_problem(const VariantProfile& prof, encode_result code) {
    return "address " + std::to_string(encoder_address(code) + 1) + ": " + message_text(prof, encoder_message(code));
}

void encoder_error(programmer& p, encode_result code) {
    EditorState& st = p.st;
    st.mode = page1_field::pn;
    dispmenu(p);
    dispconfig(p);
    // Set again after the drawing calls, so the cursor's field does not depend on what they leave
    // in st.mode.
    st.mode = page1_field::pn;
    st.digit = 0;
    st.submode = encoder_address(code);
    dispcommsg(p, encoder_message(code));
    st.commode = com::result_shown;
}

void comchkcs(programmer& p) {
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    dispconfig(p);
    dispcommsg(p, msgno::bar);
    p.st.work = work_mode::navigation;
}

}  // namespace pgm
