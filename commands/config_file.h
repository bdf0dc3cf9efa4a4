// Configuration files: the name typed on the message line, and the 370-byte file of the image
// and the decoder's three arrays.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/config_file_layout.h"
#include "codec/encoder.h"
#include "model/outcome.h"
#include "state/programmer.h"

namespace pgm {

// Edits the file name with the current key; ESC cancels the command.
void inputfilename(programmer& p);

// 1 when the file opens for reading.
[[nodiscard]] std::uint8_t fileexist(const char* fnamestartadr);

// The encoder, then the array defaults, as every save to a file builds its bytes: the defaults win
// over the bits the decoder chip carried over (a write to a pager uses the opposite order, so a
// file keeps none of the last pager's). The encoder's result code.
[[nodiscard]] encode_result encode_for_file(programmer& p);

// Encodes the configuration (the address checks have passed), writes image and arrays to the
// file in one atomic replace, and reports "ok!" or the write error on the message line.
void comsave(programmer& p);

// Reads the file into databufin and rarray1..3; a longer file gives its first 370 bytes. A
// failure, with nothing changed, when it cannot be read, is no regular file or is shorter than a
// configuration; the reason says which.
outcome load_config_file(programmer& p, const std::string& name);

// The typed file name: the text up to the first NUL.
std::string typed_file_name(const EditorState& st);

}  // namespace pgm
