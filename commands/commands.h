// Steps the command states share: the encoder's error answer and the acceptance of incoming data.
#pragma once

#include <cstdint>
#include <string>

#include "codec/encoder.h"
#include "state/programmer.h"

namespace pgm {

// For an encoder result short of done: the message that reports it and the address (0..3) it
// concerns.
[[nodiscard]] msgno::value encoder_message(encode_result code);
[[nodiscard]] std::uint8_t encoder_address(encode_result code);
// "address N: " and that message, for the command line and the files.
[[nodiscard]] std::string encoder_problem(const VariantProfile& prof, encode_result code);

// Page 1 drawn whole, the message for the result, the cursor to the address concerned on the
// next key.
void encoder_error(programmer& p, encode_result code);

// Decodes databufin and rarray1..3 into the configuration, redraws the values, command bar,
// navigation next.
void comchkcs(programmer& p);

}  // namespace pgm
