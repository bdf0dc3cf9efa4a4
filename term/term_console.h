// The console on a real terminal through ncursesw: the virtual screen drawn as code page 437
// glyphs in the PC's colours, and the terminal's key bytes read as BIOS key codes.
#pragma once

#include <signal.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>

#include "model/outcome.h"
#include "term/console.h"
#include "os/stop_signals.h"
#include "term/term_keys.h"

namespace pgm {

// SIGINT, SIGTERM or SIGHUP arrived, or the terminal went away (taken as SIGHUP); thrown out of
// the key wait so destructors restore the terminal before the program exits with 128 + signo.
class terminal_signal : public std::exception {
public:
    explicit terminal_signal(int signal_number) noexcept : signo(signal_number) {}
    const char* what() const noexcept override { return "terminated by a signal"; }
    int signo;
};

// ESC, q or Ctrl-C on the "make the terminal larger" screen: the user leaves rather than resize.
class terminal_too_small : public std::exception {
public:
    terminal_too_small(int columns, int rows) noexcept : cols(columns), lines(rows) {}
    const char* what() const noexcept override { return "left the program at the terminal-size message"; }
    int cols, lines;
};

// Ctrl-C arrives as a byte (the terminal is raw), kept apart from the key queue. During a transfer
// it is a stop, asked through stop_requested at the transfer's safe points, which ends the
// transfer with "fail!" and leaves the editor open; elsewhere wait_key hands it on as ESC, which
// asks the exit question.
class term_console final : public console, public stop_query {
public:
    // Takes over the terminal on standard input and output; a failure when there is none usable,
    // with the terminal left as it was.
    static result<std::unique_ptr<term_console>> open();
    ~term_console();
    term_console(const term_console&) = delete;
    term_console& operator=(const term_console&) = delete;

    std::uint16_t wait_key() override;
    bool key_waiting() override;
    void beep() override;
    void present() override;
    // A signal is pending, or Ctrl-C was typed since the last stop (looked for in the input
    // waiting now). Once it answers true for Ctrl-C, the key is spent.
    bool stop_requested() override;

    // Gives the terminal back to the shell; safe to call more than once.
    void restore();

private:
    term_console() = default;
    outcome take_over();
    bool large_enough() const;
    void show_size_message();
    void render();
    // One byte (or a resize) from the terminal within timeout_ms; false when none came, when a
    // stop is pending, or when the terminal is gone (which then asks for a stop).
    bool read_input(int timeout_ms);
    int color_pair(int fg, int bg);

    stop_signals signals_;  // first: in place before ncurses starts, given back after it ends
    term_key_decoder keys_;
    bool active_ = false;
    bool utf8_ = true;    // the terminal's character set (the locale's) is UTF-8
    bool colour_ = false;  // drawn in colour: the terminal has colours and NO_COLOR is not set
    bool ctrl_c_typed_ = false;  // a Ctrl-C came that neither a stop nor wait_key has used yet
    bool redraw_ = true;        // the terminal no longer shows what was drawn last
    bool erase_first_ = true;   // something outside the 80 x 25 area may be left on it
    std::uint64_t drawn_generation_ = 0;
    std::array<cell, vscreen::cols * vscreen::rows> drawn_{};  // what the terminal shows, once drawn
    int message_cols_ = -1;     // the size the "too small" message was shown for
    int message_rows_ = -1;
    int pairs_[16][8] = {};     // colour pair per curses (fg, bg); 0 not yet made, -1 none left
    int next_pair_ = 1;
    void* screen_ = nullptr;    // ncurses' SCREEN, kept opaque to keep curses out of this header
    struct sigaction old_tstp_ {};
};

}  // namespace pgm
