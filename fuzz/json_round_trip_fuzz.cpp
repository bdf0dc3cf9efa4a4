// Fuzz target: bytes as the stored bytes of a configuration file of the deliverable the first byte
// picks; exported as JSON, imported again, and required to come back byte for byte. The field
// comparison of the two must find nothing, and of the input with a changed copy, something.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codec/field_map.h"
#include "fuzz/fuzz_support.h"
#include "formats/config_json.h"

using namespace pgm;

using fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const VariantProfile& prof = fuzz::profile_of(data[0]);
    stored_bytes s{};
    for (std::size_t i = 1; i < size && i <= s.size(); ++i) s[i - 1] = data[i];
    import_report r = import_json(prof, export_json(prof, s), false);
    if (!r.bytes) {
        for (const auto& e : r.errors) std::fprintf(stderr, "%s\n", e.c_str());
        fail("an exported file does not import");
    }
    if (*r.bytes != s) fail("bytes -> JSON -> bytes changed a byte");
    if (!compare_stored(prof, s, *r.bytes).empty()) fail("equal bytes compare as different");
    stored_bytes t = s;
    std::size_t at = size % s.size();
    t[at] = static_cast<std::uint8_t>(t[at] + 1);
    if (compare_stored(prof, s, t).empty()) fail("a changed byte compares as equal");
    return 0;
}
