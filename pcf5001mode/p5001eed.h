// The decoder bit editor: the three 38-bit arrays of the pager's decoder edited, written with
// read-back and read, bit by bit, without the configuration pages.
#pragma once

#include <cstdint>
#include <functional>

#include "state/programmer.h"

namespace pgm {

// The numbers of the bit editor's messages.
struct msg5001 {
    enum value : std::uint8_t { bar = 1, exit_question = 2, reading = 3, writing = 4, verifying = 5, no_supply = 6 };
};

void dispmenu5001(programmer& p);
void dispconfig5001(programmer& p);
void locate5001(programmer& p);
void dispcommsg5001(programmer& p, std::uint8_t commsg);
void setmode5001(programmer& p);
void setcom5001(programmer& p);

// One pass for one key; true when the mode has ended.
bool p5001eedi_key(programmer& p, std::uint16_t keycode);
void p5001eedi_startup(programmer& p);

// Runs the mode until the exit question is answered with yes or a supply error ends it.
void p5001eedi(programmer& p, const std::function<void()>& after_key = {});

}  // namespace pgm
