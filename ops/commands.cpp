// Shared command steps.
#include "ops/commands.h"

#include "codec/decoder.h"
#include "screen/message_line.h"
#include "screen/pages.h"

namespace pgm {

// Turns the encoder's result codes into something the operator sees, and finishes a read or load
// by decoding the buffers into the configuration and redrawing. Codes 0 to 3 give message 12, 4 to
// 6 give 13, higher ones 15.
std::uint8_t encoder_message(std::uint8_t code) { return code <= 3 ? 12 : code <= 6 ? 13 : 15; }

// Code 5 gives 1 and code 8 gives 2; callers take out 9, the success code, first.
std::uint8_t encoder_address(std::uint8_t code) {
    return code <= 3 ? code : code <= 6 ? static_cast<std::uint8_t>(code - 4) : static_cast<std::uint8_t>((code - 7) * 2);
}

void encoder_error(programmer& p, std::uint8_t code) {
    EditorState& st = p.st;
    st.mode = 0;
    dispmenu(p);
    dispconfig(p);
    st.mode = 0;
    st.digit = 0;
    st.submode = encoder_address(code);
    dispcommsg(p, encoder_message(code));
    // The next key goes through state 4, back to navigation.
    st.commode = 4;
}

void comchkcs(programmer& p) {
    conv_databufin(p.prof, p.cfg, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    dispconfig(p);
    dispcommsg(p, 1);
    p.st.work = 0;
}

}  // namespace pgm
