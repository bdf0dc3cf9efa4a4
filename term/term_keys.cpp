// The terminal key decoder. Terminals disagree on sequences, so several spellings of each key
// are accepted (xterm, VT220, rxvt, the Linux console); modifiers are ignored, as the programs
// know only the plain keys.
#include "term/term_keys.h"

#include "text/cp437.h"
#include "term/keys.h"

namespace pgm {

namespace {

constexpr std::uint8_t esc_byte = 0x1B;
// Longer parameter strings are no key we know; the sequence is read to its end and dropped.
constexpr std::size_t max_params = 16;

constexpr std::uint16_t f_keys[] = {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 0x4000,
                                    0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600};

std::uint16_t plain(std::uint8_t b) {
    switch (b) {
    case 0x7F: return key::backspace;
    case 0x00: return 0x0300;  // Ctrl+@ (Ctrl+2)
    case 0x1C: return 0x2B1C;  // Ctrl+backslash
    case 0x1D: return 0x1B1D;  // Ctrl+]
    case 0x1E: return 0x071E;  // Ctrl+^ (Ctrl+6)
    case 0x1F: return 0x0C1F;  // Ctrl+_ (Ctrl+-)
    default: return key::of_char(static_cast<char>(b));
    }
}

// Alt+key carries no character, so Alt+Y can never pass for "Y". The number row has its own
// Alt scan codes on the PC; Alt+Space stays a space.
std::uint16_t alt(std::uint8_t b) {
    if (b == ' ') return key::space;
    unsigned scan = key::of_char(static_cast<char>(b)) >> 8;
    if (scan >= 0x02 && scan <= 0x0D) scan += 0x76;
    return static_cast<std::uint16_t>(scan << 8);
}

// The first number of a parameter string ("15;2" gives 15), 0 when there is none.
int first_param(const std::string& p) {
    int n = 0;
    for (char c : p) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > 1000) break;
    }
    return n;
}

std::uint16_t cursor_key(std::uint8_t final_byte) {
    switch (final_byte) {
    case 'A': case 'a': return key::up;
    case 'B': case 'b': return key::down;
    case 'C': case 'c': return key::right;
    case 'D': case 'd': return key::left;
    case 'H': return key::home;
    case 'F': return key::end;
    case 'P': case 'Q': case 'R': case 'S': return f_keys[final_byte - 'P'];
    default: return 0;
    }
}

// ESC [ n ~ (rxvt ends shifted and control keys with $, ^ or @ instead).
std::uint16_t tilde_key(int n) {
    switch (n) {
    case 1: case 7: return key::home;
    case 2: return key::insert;
    case 3: return key::del;
    case 4: case 8: return key::end;
    case 5: return key::pgup;
    case 6: return key::pgdn;
    case 11: case 12: case 13: case 14: case 15: return f_keys[n - 11];
    case 17: case 18: case 19: case 20: case 21: return f_keys[n - 12];
    case 23: case 24: return f_keys[n - 13];
    default: return 0;
    }
}

// The application keypad, read as with NumLock on.
std::uint16_t keypad_key(std::uint8_t final_byte) {
    constexpr std::uint16_t digits[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                        0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
    if (final_byte >= 'p' && final_byte <= 'y') return digits[final_byte - 'p'];
    switch (final_byte) {
    case 'j': return key::kp_star;
    case 'k': case 'l': return key::kp_plus;  // VT220 keyboards send the comma key's "l" here
    case 'm': return key::kp_minus;
    case 'n': return 0x532E;
    case 'o': return key::slash;  // the standard keyboard service gives keypad "/" as "/"
    case 'M': return key::enter;
    default: return 0;
    }
}

}  // namespace

void term_key_decoder::feed(std::string_view bytes) {
    for (char c : bytes) feed(static_cast<std::uint8_t>(c));
}

void term_key_decoder::feed(std::uint8_t byte) {
    switch (state_) {
    case state::ground: ground(byte); break;
    case state::esc: after_esc(byte); break;
    case state::csi:
    case state::csi_linux:
    case state::ss3: sequence_byte(byte); break;
    case state::utf8: utf8_byte(byte); break;
    }
}

void term_key_decoder::ground(std::uint8_t b) {
    if (b == esc_byte) {
        state_ = state::esc;
    } else if (b >= 0xC2 && b <= 0xF4) {
        utf8_left_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        utf8_min_ = b < 0xE0 ? 0x80 : b < 0xF0 ? 0x800 : 0x10000;
        utf8_code_ = b & (0x3F >> utf8_left_);
        state_ = state::utf8;
    } else if (b < 0x80) {
        emit(plain(b));
    }
    // Stray continuation bytes and invalid lead bytes are dropped.
}

void term_key_decoder::after_esc(std::uint8_t b) {
    params_.clear();
    overlong_ = false;
    if (b == '[') {
        state_ = state::csi;
    } else if (b == 'O') {
        state_ = state::ss3;
    } else if (b == esc_byte) {
        emit(key::esc);  // and the second ESC starts afresh
    } else if (b >= 0x20 && b < 0x7F) {
        emit(alt(b));
        state_ = state::ground;
    } else {
        emit(key::esc);
        state_ = state::ground;
        ground(b);
    }
}

void term_key_decoder::sequence_byte(std::uint8_t b) {
    if (b < 0x20 || b >= 0x7F) {
        // A byte no sequence contains: the sequence was cut off; the byte is a key of its own.
        state_ = state::ground;
        ground(b);
        return;
    }
    if (state_ == state::csi_linux) {  // the Linux console's F1..F5: ESC [ [ A..E
        if (b >= 'A' && b <= 'E') emit(f_keys[b - 'A']);
        state_ = state::ground;
        return;
    }
    if (state_ == state::csi && b == '[' && params_.empty()) {
        state_ = state::csi_linux;
        return;
    }
    // rxvt ends shifted keys with "$", which is otherwise an intermediate byte.
    bool param = state_ == state::csi ? b < 0x40 && !(b == '$' && !params_.empty())
                                      : (b >= '0' && b <= '9') || b == ';';
    if (param) {
        if (params_.size() < max_params) params_.push_back(static_cast<char>(b));
        else overlong_ = true;
        return;
    }
    if (!overlong_) {
        if (state_ == state::csi) finish_csi(b);
        else finish_ss3(b);
    }
    state_ = state::ground;
}

void term_key_decoder::finish_csi(std::uint8_t final_byte) {
    // Private parameters ("<", "=", ">", "?") are reports and mouse events, not keys.
    if (!params_.empty() && params_[0] >= '<') return;
    if (final_byte == 'Z') {
        emit(0x0F00);  // Shift+Tab
    } else if (final_byte == '~' || final_byte == '^' || final_byte == '$' || final_byte == '@') {
        emit(tilde_key(first_param(params_)));
    } else {
        emit(cursor_key(final_byte));
    }
}

void term_key_decoder::finish_ss3(std::uint8_t final_byte) {
    std::uint16_t k = cursor_key(final_byte);
    emit(k != 0 ? k : keypad_key(final_byte));
}

void term_key_decoder::utf8_byte(std::uint8_t b) {
    if ((b & 0xC0) != 0x80) {
        state_ = state::ground;
        ground(b);
        return;
    }
    utf8_code_ = utf8_code_ << 6 | (b & 0x3F);
    if (--utf8_left_ > 0) return;
    state_ = state::ground;
    if (utf8_code_ < utf8_min_ || utf8_code_ > 0x10FFFF) return;
    // Characters the PC shows below 0x80 are pictures of control codes: typing one is no key.
    int byte = unicode_to_cp437(utf8_code_);
    if (byte >= 0x80) emit(static_cast<std::uint16_t>(byte));
}

void term_key_decoder::idle() {
    if (state_ == state::esc) emit(key::esc);
    else if ((state_ == state::csi || state_ == state::ss3) && params_.empty())
        emit(alt(state_ == state::csi ? '[' : 'O'));
    state_ = state::ground;
}

std::optional<std::uint16_t> term_key_decoder::take() {
    if (keys_.empty()) return std::nullopt;
    std::uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
}

void term_key_decoder::reset() {
    keys_.clear();
    state_ = state::ground;
}

void term_key_decoder::emit(std::uint16_t code) {
    if (code != 0) keys_.push_back(code);
}

}  // namespace pgm
