// The ncursesw backend of the console. It only draws and reads bytes: the glyph table lives in
// cp437 and the key decoding in term_keys, where they can be tested without a terminal.
#include "term/term_console.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "term/keys.h"  // key::esc
#include "text/cp437.h"

#include <curses.h>  // last: its macros (clear, move, timeout...) must not meet our declarations
#include <term.h>    // setupterm, del_curterm

namespace pgm {

namespace {

// Long enough for an escape sequence's bytes to follow each other, short enough that a lone
// Esc feels immediate.
constexpr int esc_timeout_ms = 25;
// How often a blocked key wait looks at the signal flag even when nothing interrupts it.
constexpr int poll_ms = 200;

// Terminfo strings are null when absent and (char*)-1 when the name is no string capability.
bool usable(const char* cap) { return cap != nullptr && cap != reinterpret_cast<const char*>(-1); }

// putp may go through stdio rather than ncurses' own buffer: flush it so the order holds.
void send_cap(const char* name) {
    const char* s = tigetstr(name);
    if (usable(s)) putp(s);
    std::fflush(stdout);
}

// The PC's colour order (blue is 1, red is 4) against the ANSI one (red is 1, blue is 4).
constexpr int pc_to_ansi[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                               COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

result<std::unique_ptr<term_console>> term_console::open() {
    std::unique_ptr<term_console> con(new term_console());
    if (outcome taken = con->take_over(); !taken) return taken;
    return con;
}

outcome term_console::take_over() {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0)
        return outcome::failure("standard input and output must be a terminal");
    std::setlocale(LC_ALL, "");
    // With no locale set at all the terminal is still almost surely UTF-8. A locale that is set
    // says what the terminal takes: one that is not UTF-8 gets the terminal's own line drawing.
    auto unset = [](const char* name) {
        const char* v = std::getenv(name);
        return v == nullptr || *v == '\0';
    };
    if (unset("LC_ALL") && unset("LC_CTYPE") && unset("LANG") &&
        std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The stop handlers (the member signals_) are in place before newterm, so ncurses does not
    // put its own on SIGINT and SIGTERM; nor on SIGTSTP, which is ignored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTSTP, &ignore, &old_tstp_);
    auto give_back_signals = [this] { sigaction(SIGTSTP, &old_tstp_, nullptr); };

    // The description is looked up on its own first: newterm, failing for want of one, keeps a
    // block of its own that nothing can free.
    int lookup = 0;
    const bool described = setupterm(nullptr, STDOUT_FILENO, &lookup) == OK;
    if (described) del_curterm(cur_term);
    SCREEN* scr = described ? newterm(nullptr, stdout, stdin) : nullptr;
    if (scr == nullptr) {
        give_back_signals();
        const char* term = std::getenv("TERM");
        return outcome::failure(std::string("cannot use the terminal: no description for TERM=") +
                                (term != nullptr ? term : "(unset)"));
    }
    set_term(scr);
    if (!usable(tigetstr("cup"))) {
        endwin();
        delscreen(scr);
        give_back_signals();
        return outcome::failure("cannot use the terminal: it cannot position the cursor");
    }
    screen_ = scr;
    active_ = true;

    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // the bytes go to term_key_decoder
    meta(stdscr, TRUE);
    // NO_COLOR set and not empty: no colour, the attributes of a monochrome terminal instead.
    colour_ = has_colors() && unset("NO_COLOR");
    if (colour_) {
        start_color();
        use_default_colors();
    }
    curs_set(1);
    // After ncurses' first output, which resets the keypad mode: keypad keys are to arrive as
    // application sequences, so they differ from the digit and operator keys.
    refresh();
    send_cap("smkx");
    return {};
}

term_console::~term_console() { restore(); }

void term_console::restore() {
    if (!active_) return;
    active_ = false;
    send_cap("rmkx");
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    sigaction(SIGTSTP, &old_tstp_, nullptr);
}

std::uint16_t term_console::wait_key() {
    for (;;) {
        if (const int signo = stop_signals::pending(); signo != 0) {
            present();  // what the stopped command last drew ("fail!"), before the screen is given back
            throw terminal_signal(signo);
        }
        if (!large_enough()) {
            show_size_message();
            read_input(poll_ms);
            if (keys_.mid_sequence() && !read_input(esc_timeout_ms)) keys_.idle();
            // Keys typed at a screen the user could not see are dropped, except the ways out.
            while (auto k = keys_.take())
                if (*k == key::esc || (*k & 0xFF) == 'q' || (*k & 0xFF) == 'Q') throw terminal_too_small(COLS, LINES);
            if (ctrl_c_typed_) throw terminal_too_small(COLS, LINES);
            continue;
        }
        if (auto k = keys_.take()) return *k;
        if (ctrl_c_typed_) {
            ctrl_c_typed_ = false;
            return key::esc;
        }
        render();
        if (keys_.mid_sequence()) {
            if (!read_input(esc_timeout_ms)) keys_.idle();
        } else {
            read_input(poll_ms);
        }
    }
}

// Never throws: it runs during transfers, which take a stop only at their own safe points.
bool term_console::key_waiting() {
    if (stop_signals::pending() != 0) return false;
    if (!large_enough()) {
        while (read_input(0)) {}
        keys_.reset();
        return false;
    }
    if (keys_.has_key()) return true;
    while (read_input(0)) {}
    // Settle a sequence now, so a "discard typed-ahead keys" loop never blocks on bytes that
    // turn out to be no key.
    while (keys_.mid_sequence() && !keys_.has_key())
        if (!read_input(esc_timeout_ms)) keys_.idle();
    return keys_.has_key();
}

bool term_console::stop_requested() {
    if (stop_signals::pending() != 0) return true;
    while (read_input(0)) {}
    if (!ctrl_c_typed_) return false;
    ctrl_c_typed_ = false;
    return true;
}

void term_console::beep() { ::beep(); }

// No signal check here: a transfer in progress ends at its next safe point, and the key wait
// after it reports the signal.
void term_console::present() {
    // Progress is drawn often during a transfer: the time to notice a terminal that is gone, so
    // the transfer stops at its next safe point as it would on a hang-up.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) stop_signals::request(SIGHUP);
    if (large_enough())
        render();
    else
        show_size_message();
}

bool term_console::large_enough() const { return COLS >= vscreen::cols && LINES >= vscreen::rows; }

void term_console::show_size_message() {
    if (COLS == message_cols_ && LINES == message_rows_) return;
    message_cols_ = COLS;
    message_rows_ = LINES;
    std::string msg = "Please make the terminal at least 80 x 25 (now " + std::to_string(COLS) + " x " +
                      std::to_string(LINES) + ").";
    attrset(A_NORMAL);
    erase();
    mvaddstr(0, 0, msg.c_str());
    refresh();
    redraw_ = true;
    erase_first_ = true;
}

void term_console::render() {
    const vscreen& s = screen();
    if (!redraw_ && s.generation() == drawn_generation_) return;
    if (erase_first_) {
        attrset(A_NORMAL);
        erase();
        erase_first_ = false;
    }
    const bool colour = colour_;
    // Only the cells that changed since the last drawing, unless the terminal needs them all:
    // a transfer's progress changes a few cells a hundred times.
    const bool every_cell = redraw_;
    for (int y = 1; y <= vscreen::rows; ++y) {
        for (int x = 1; x <= vscreen::cols; ++x) {
            cell c = s.at(x, y);
            cell& shown = drawn_[static_cast<std::size_t>((y - 1) * vscreen::cols + (x - 1))];
            if (!every_cell && c == shown) continue;
            shown = c;
            int fg = c.attr & 0x0F;
            int bg = (c.attr >> 4) & 0x07;
            attr_t a = A_NORMAL;
            int pair = 0;
            if (colour) {
                int cfg = pc_to_ansi[fg & 7];
                if (fg & 8) {
                    if (COLORS >= 16) cfg += 8;
                    else a |= A_BOLD;
                }
                pair = color_pair(cfg, pc_to_ansi[bg]);
            } else {
                if (fg & 8) a |= A_BOLD;
                if (bg != 0) a |= A_REVERSE;
            }
            const char32_t g = cp437_to_unicode(c.ch);
            if (!utf8_) {
                // ASCII as it is, the rest from the terminal's line-drawing set, else a '?'.
                chtype ch = '?';
                if (g >= 0x20 && g < 0x7F)
                    ch = g;
                else if (g == U'\u00A0')
                    ch = ' ';
                else if (const char l = line_drawing_letter(g); l != 0)
                    ch = NCURSES_ACS(l);
                mvaddch(y - 1, x - 1, ch | a | static_cast<chtype>(COLOR_PAIR(pair)));
                continue;
            }
            wchar_t glyph[2] = {static_cast<wchar_t>(g), L'\0'};
            cchar_t cc;
            if (setcchar(&cc, glyph, a, static_cast<short>(pair), nullptr) == OK) mvadd_wch(y - 1, x - 1, &cc);
        }
    }
    cell_pos cur = s.cursor();
    move(cur.y - 1, std::min(cur.x, vscreen::cols) - 1);  // past the last column: stays on it
    curs_set(1);
    refresh();
    drawn_generation_ = s.generation();
    redraw_ = false;
    message_cols_ = message_rows_ = -1;
}

int term_console::color_pair(int fg, int bg) {
    int& p = pairs_[fg][bg];
    if (p == 0) {
        if (next_pair_ < COLOR_PAIRS && init_pair(static_cast<short>(next_pair_), static_cast<short>(fg),
                                                  static_cast<short>(bg)) == OK)
            p = next_pair_++;
        else
            p = -1;  // out of pairs: the terminal's default colours
    }
    return std::max(p, 0);
}

bool term_console::read_input(int timeout_ms) {
    if (stop_signals::pending() != 0) return false;
    // First what is there already, and a resize ncurses has noted.
    wtimeout(stdscr, 0);
    int c = wgetch(stdscr);
    if (c == ERR) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, timeout_ms);
        if (ready == 0) return false;
        c = wgetch(stdscr);  // after a signal (a resize, a stop), or with input there
        if (ready > 0 && c == ERR) {
            // Readable, yet nothing to read: end of file or EIO, the terminal is gone. Without
            // this the key wait would spin on it for ever; it ends the program as a hang-up does.
            stop_signals::request(SIGHUP);
            return false;
        }
    }
    if (c == KEY_RESIZE) {
        // What the terminal shows after a resize is anyone's guess: repaint it all.
        redraw_ = true;
        erase_first_ = true;
        clearok(stdscr, TRUE);
        return true;
    }
    if (c == ERR) return false;
    // Ctrl-C is no key in the queue: no flush of typed-ahead keys may take it from a transfer.
    if (c == 0x03)
        ctrl_c_typed_ = true;
    else if (c >= 0 && c <= 0xFF)
        keys_.feed(static_cast<std::uint8_t>(c));
    return true;
}

}  // namespace pgm
