// Steps the command states share: the encoder's error answer and the acceptance of incoming data.
#pragma once

#include <cstdint>
#include <string>

#include "state/programmer.h"

namespace pgm {

// For an encoder result 0..8: the message that reports it and the address (0..3) it concerns.
[[nodiscard]] msgno::value encoder_message(std::uint8_t code);
[[nodiscard]] std::uint8_t encoder_address(std::uint8_t code);
// "address N: " and that message, for the command line and the files.
[[nodiscard]] std::string encoder_problem(const VariantProfile& prof, std::uint8_t code);

// Page 1 drawn whole, the message for code 0..8, the cursor to the address concerned on the
// next key.
void encoder_error(programmer& p, std::uint8_t code);

// Decodes databufin and rarray1..3 into the configuration, redraws the values, command bar,
// navigation next.
void comchkcs(programmer& p);

}  // namespace pgm
