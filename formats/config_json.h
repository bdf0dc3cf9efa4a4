// A configuration as JSON, read from and written to the 370 stored bytes through the field map, so
// that bytes -> JSON -> bytes gives back every byte: values outside the page's tables are written
// as numbers and bytes that belong to no field, where they are not what a save writes, are kept in
// "other_bytes".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field_map.h"
#include "profiles/variant_profile.h"

namespace pgm {

// The JSON text of the stored bytes, indented, ending in a newline.
std::string export_json(const VariantProfile& prof, const stored_bytes& s);

struct import_report {
    std::optional<stored_bytes> bytes;  // nothing when there was an error
    std::vector<std::string> errors;    // what export could never have written
    std::vector<std::string> warnings;  // the design's own rules; errors too with `strict`
    std::vector<std::string> notes;     // what the import did that the JSON does not say
};

// Reads a JSON text written by export_json, or edited from one. Every field must be there with a
// value of its kind; each message names the member, the field and what it may hold.
import_report import_json(const VariantProfile& prof, std::string_view text, bool strict);

}  // namespace pgm
