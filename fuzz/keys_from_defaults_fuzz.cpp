// Fuzz target: a key stream into a deliverable started from its defaults, with the editors'
// mail-drop and address invariants checked after every key until F2 or F4 brings outside data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/key_stream.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    pgm::fuzz::absolute_artifact_prefix(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const pgm::fuzz::scratch_folder folder;
    if (size == 0) return 0;
    const pgm::fuzz::scratch_folder::inside in_folder(folder);
    std::span<const std::uint8_t> in(data, size);
    pgm::fuzz::key_run r = pgm::fuzz::run_of(in[0], in.subspan(1), {});
    r.check_drops = true;
    pgm::fuzz::run_keys(r);
    folder.clear();
    return 0;
}
