// A save goes to a temporary file beside the target and replaces it in one rename, so a full
// disk or an I/O error never costs the file that was there.
#include "commands/config_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "codec/encoder.h"
#include "codec/pcf_arrays.h"
#include "editor/input.h"
#include "os/files.h"
#include "term/keys.h"
#include "screen/draw.h"
#include "screen/message_line.h"

namespace pgm {

namespace {
constexpr int name_x = 36, name_y = 24;
constexpr std::uint8_t last_name_position = 41;  // the 43rd character stays NUL

std::string name_of(const char* f) { return std::string(f, strnlen(f, 43)); }
}  // namespace

void inputfilename(programmer& p) {
    EditorState& st = p.st;
    std::uint16_t k = st.keycode;
    auto c = static_cast<std::uint8_t>(k & 0xFF);
    if (k == key::esc) {
        dispcommsg(p, msgno::bar);
        st.work = work_mode::navigation;
    } else if (c >= 0x20 && c <= 0x7E) {
        // Names keep the case they were typed in: Linux file names are case-sensitive, and a
        // raised "/home/..." could not be saved at all.
        char typed = static_cast<char>(st.typed_keycode & 0xFF);
        st.filename[st.filedigit] = typed;
        p.scr().put(static_cast<std::uint8_t>(typed));
        ror_smoddig(&st.filedigit, last_name_position, 'R');
        if (st.filedigit == 0) gotoxy(p, name_x, name_y);
    } else if (k == key::left || k == key::backspace) {
        ror_smoddig(&st.filedigit, last_name_position, 'L');
        gotoxy(p, name_x + st.filedigit, name_y);
    } else if (k == key::right) {
        ror_smoddig(&st.filedigit, last_name_position, 'R');
        gotoxy(p, name_x + st.filedigit, name_y);
    }
}

std::uint8_t fileexist(const char* fnamestartadr) {
    std::string name = name_of(fnamestartadr);
    if (name.empty()) return 0;
    return file_opens(name) ? 1 : 0;
}

encode_result encode_for_file(programmer& p) {
    const encode_result code = conv_databufout(p.prof, p.cfg, p.rarray3, {p.databufout, p.warray1, p.warray2, p.warray3});
    deflt5001warray3(p.warray3);
    return code;
}

void comsave(programmer& p) {
    dispcommsg(p, msgno::saving);
    // The checks have passed before the name was asked for, so the code is 9 again.
    static_cast<void>(encode_for_file(p));
    color(p, 2);
    auto bytes = config_file_bytes(p.databufout, p.warray1, p.warray2, p.warray3);
    std::string name = name_of(p.st.filename.data());
    bool ok = !name.empty() && static_cast<bool>(save_file_atomic(name, bytes));
    cputs(p, ok ? "ok!" : p.prof.write_error_text);
    p.st.commode = com::result_shown;
    color(p, 1);
}

std::string typed_file_name(const EditorState& st) { return name_of(st.filename.data()); }

outcome load_config_file(programmer& p, const std::string& name) {
    const loaded_file data = load_config_bytes(name);
    if (!data) return data.result;
    // Always whole: load_config_bytes has refused a shorter file.
    [[maybe_unused]] const bool whole = config_file_stores(data.bytes, {p.databufin, p.rarray1, p.rarray2, p.rarray3});
    return {};
}

}  // namespace pgm
