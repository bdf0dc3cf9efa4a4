// The small operations all editing is made of: wrap-around steps, one typed character into a
// text field, and the refusal.
#pragma once

#include <cstdint>
#include <functional>

#include "state/programmer.h"

namespace pgm {

// Steps a counter once towards 'L' (down) or 'R' (up), wrapping between 0 and maxlength. The
// wrap tests are for equality only; any other direction changes nothing.
void ror_smoddig(std::uint8_t* smoddig, std::uint8_t maxlength, char leftright);

// Steps a choice value forwards, after maxdata back to 0.
void toggledata(std::uint8_t* data, std::uint8_t maxdata);

// Stores the key's character at `data`, echoes it at the cursor and moves the position on;
// the position wraps to 0 after maxdigit, which is how an entry is seen to be complete.
void inputdigit(programmer& p, char* data, std::uint8_t* dig, std::uint8_t maxdigit);

// Stores the key's character as two hex digits at position *dig (in characters) of the text,
// echoes the character itself and moves the position on.
void inputchar(programmer& p, char* data, std::uint8_t* dig, std::uint8_t maxdigit);

// A refusal: the message, the beep, whatever `meanwhile` redraws, a key waited for and thrown
// away, and the command bar again.
void refuse(programmer& p, msgno::value msg, const std::function<void()>& meanwhile = {});

// The refusal for a mail drop whose owning address is not public and active.
void alarm(programmer& p);

}  // namespace pgm
