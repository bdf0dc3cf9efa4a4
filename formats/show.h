// The configuration a file holds, printed without the screen: as text grouped like the two pages,
// with their labels and value texts (the JSON is in formats/config_json.h).
#pragma once

#include <optional>
#include <string>

#include "model/config_file_layout.h"
#include "model/outcome.h"
#include "model/pager_config.h"
#include "profiles/variant_profile.h"

namespace pgm {

// The configuration a load of the file gives: the profile's defaults, then the file's image and
// arrays decoded. A failure when a load would fail (no such file, no regular file, unreadable,
// under 370 bytes), saying which.
result<PagerConfig> decode_config_file(const VariantProfile& prof, const std::string& path);

// The configuration a load of these bytes gives: the profile's defaults, then the image and
// arrays decoded.
[[nodiscard]] PagerConfig decode_stored(const VariantProfile& prof, const stored_bytes& s);

// "Page 1" and "Page 2", one value a line with its page label, values as the pages print them.
// Printable ASCII only: other bytes of a shown text appear as "\xNN", a backslash as "\\".
std::string show_text(const VariantProfile& prof, const PagerConfig& cfg);

}  // namespace pgm
