// The technician's everyday jobs on the command line: check a pager against a file, compare two
// files, print a file, and turn a file into JSON and back. Results on stdout, messages on stderr.
//
// Exit codes: --verify and --diff give 0 when nothing differs, 1 when something does, and 2 when
// the comparison could not be made (a file that cannot be read, no supply, no pager answering, a
// file a write would refuse). The others give 0 when done and 1 when not (nothing is written then).
#pragma once

#include <optional>
#include <string>

#include "codec/field_map.h"
#include "profiles/variant_profile.h"
#include "jobs/cli_modes.h"

namespace pgm {

// The first 370 bytes of a configuration file; nothing when it cannot be read, is no regular file
// or is shorter, and then `why`, when given, says which.
std::optional<stored_bytes> load_stored(const std::string& path, std::string* why = nullptr);

// When the bytes fit another program's pages better than this one's: which, and why.
std::optional<std::string> model_note(const VariantProfile& prof, const stored_bytes& s);

// Reads the pager as F2 does and compares image and arrays with what FILE encodes, as the
// read-back of F1 compares them. Writes nothing.
int verify_mode(const cli_target& t, const std::string& file);

int diff_mode(const VariantProfile& prof, const std::string& a, const std::string& b);

// The pages as text (or the JSON), with the decoder arrays.
int show_mode(const VariantProfile& prof, const std::string& file, bool json);

int export_mode(const VariantProfile& prof, const std::string& file, const std::string& out);
int import_mode(const VariantProfile& prof, const std::string& json_file, const std::string& out, bool strict);

}  // namespace pgm
