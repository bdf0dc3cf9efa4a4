// Turns the bytes a terminal sends into the PC BIOS key codes the programs read: plain and
// control characters, escape sequences for the function and keypad keys, Alt as ESC + key, UTF-8.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace pgm {

class term_key_decoder {
public:
    // Bytes in the order the terminal sent them; may stop anywhere inside a sequence.
    void feed(std::uint8_t byte);
    void feed(std::string_view bytes);
    // No byte came within the ESC timeout: what is held resolves now (a lone ESC is the Esc
    // key, ESC + "[" or "O" is Alt+that key, a cut-off sequence is dropped).
    void idle();
    // Bytes of an unfinished sequence are held: wait the ESC timeout for more, then idle().
    bool mid_sequence() const { return state_ != state::ground; }

    bool has_key() const { return !keys_.empty(); }
    // The oldest decoded key, if any.
    std::optional<std::uint16_t> take();
    // Forgets decoded keys and any held bytes.
    void reset();

private:
    enum class state { ground, esc, csi, csi_linux, ss3, utf8 };

    void ground(std::uint8_t byte);
    void after_esc(std::uint8_t byte);
    void sequence_byte(std::uint8_t byte);
    void utf8_byte(std::uint8_t byte);
    void finish_csi(std::uint8_t final_byte);
    void finish_ss3(std::uint8_t final_byte);
    void emit(std::uint16_t code);

    state state_ = state::ground;
    std::string params_;  // parameter bytes of the CSI or SS3 sequence being read
    bool overlong_ = false;
    char32_t utf8_code_ = 0;
    char32_t utf8_min_ = 0;
    int utf8_left_ = 0;
    std::deque<std::uint16_t> keys_;
};

}  // namespace pgm
