// The key loop and the exit question that the pages and the decoder bit editor share. What
// differs between the two is data: whether lower case is raised, which handlers there are, how
// messages are drawn, how a yes is recognised and what runs on the way out.
#pragma once

#include <cstdint>
#include <functional>

#include "state/programmer.h"

namespace pgm {

struct key_loop {
    bool raise_lower_case;                // "a".."z" arrive as "A".."Z" (the whole code less 0x20)
    void (*navigation)(programmer&);      // work navigation
    void (*field_editor)(programmer&);    // work field_editing; nullptr where there is none
    void (*command)(programmer&);         // work command
    void (*startup)(programmer&);
    void (*shutdown)(programmer&);        // on every way out, a signal or an error included
};

// One pass for one key: the handlers in order, each tested afresh, so a handler that changes
// `work` hands the same key on. True when the loop is to end.
[[nodiscard]] bool key_pass(programmer& p, const key_loop& loop, std::uint16_t keycode);

// Start-up, then one pass per key until the end; `after_key` after every pass.
void run_key_loop(programmer& p, const key_loop& loop, const std::function<void()>& after_key);

// A key that answers a (Y/N) question with yes: "Y" or "y" by character, or only the code of
// the shifted Y key (lower case has been raised to it by then).
[[nodiscard]] bool answered_yes(const programmer& p, bool by_char);

struct exit_question {
    void (*show)(programmer&, std::uint8_t message);
    std::uint8_t question;  // message numbers of the question and the command bar
    std::uint8_t bar;
    bool yes_by_char;
};

// The states exit_question (shows it) and exit_answer (yes clears the screen and ends; any other
// key brings the command bar back for navigation).
void exit_step(programmer& p, const exit_question& q);

}  // namespace pgm
