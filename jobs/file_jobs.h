// The jobs on configuration files only: print a file, compare two files, and turn a file into JSON
// and back. Results on stdout, messages on stderr. Also what --verify borrows from them: the file
// read and the differences and notes written as these jobs write them.
//
// Exit codes: --verify and --diff give 0 when nothing differs, 1 when something does, and 2 when
// the comparison could not be made (a file that cannot be read, no supply, no pager answering, a
// file a write would refuse). The others give 0 when done and 1 when not (nothing is written then).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/field_map.h"
#include "model/outcome.h"
#include "profiles/variant_profile.h"

namespace pgm {

// The first 370 bytes of a configuration file, or why it cannot be read, is no regular file, is
// shorter, or is JSON text (an export, given where its configuration was meant).
result<stored_bytes> load_stored(const std::string& path);
// Whether the bytes are JSON text rather than a configuration file.
[[nodiscard]] bool json_text(std::span<const std::uint8_t> bytes);

// When the bytes fit another program's pages better than this one's: which, and why.
std::optional<std::string> model_note(const VariantProfile& prof, const stored_bytes& s);

// A note on stderr when the file looks like another program's (model_note).
void print_note(const VariantProfile& prof, const std::string& file, const stored_bytes& s);

// The differences one a line, "what: A value, B value", then their count; on stdout.
void print_differences(const std::vector<difference>& d, const std::string& a, const std::string& b);

int diff_mode(const VariantProfile& prof, const std::string& a, const std::string& b);

// The pages as text (or the JSON), with the decoder arrays.
int show_mode(const VariantProfile& prof, const std::string& file, bool json);

// Both refuse an output that is their own input, and one that holds another kind of file unless
// `force` (output_refused); 2 then, with nothing written.
int export_mode(const VariantProfile& prof, const std::string& file, const std::string& out, bool force = false);
int import_mode(const VariantProfile& prof, const std::string& json_file, const std::string& out, bool strict,
                bool force = false);

// What a job writes at its output.
enum class output_kind { configuration, json };
// Why `out` may not be replaced by a file of `kind`: it is the job's own `input` (never, whatever
// `force`), or it exists and holds another kind of file (a configuration under JSON, anything but a
// configuration under a configuration; an empty file holds nothing) unless `force`. Nothing when
// it may.
std::optional<std::string> output_refused(const std::string& out, output_kind kind, const std::string& input,
                                          bool force);

}  // namespace pgm
