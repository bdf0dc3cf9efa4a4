// Fuzz target: arbitrary text as a JSON file given to --import of the deliverable byte 0 picks
// (bit 2 of it: --strict). No input may crash or throw; a text the import takes must export and
// import again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "formats/config_json.h"

using namespace pgm;

using fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const VariantProfile& prof = fuzz::profile_of(data[0]);
    const bool strict = (data[0] & 0x04U) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    import_report r = import_json(prof, text, strict);
    if (!r.bytes) {
        if (r.errors.empty()) fail("an import refused without a reason");
        return 0;
    }
    import_report again = import_json(prof, export_json(prof, *r.bytes), false);
    if (!again.bytes) fail("the export of imported bytes does not import");
    if (*again.bytes != *r.bytes) fail("imported bytes -> JSON -> bytes changed a byte");
    return 0;
}
