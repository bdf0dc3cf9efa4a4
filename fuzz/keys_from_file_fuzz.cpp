// Fuzz target: a fuzzed 370-byte configuration, loaded with F4 and also held in the simulated
// pager's stores, then a key stream; memory, screen and bus are checked, not the editors' rules.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "fuzz/key_stream.h"
#include "commands/config_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    pgm::fuzz::absolute_artifact_prefix(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const pgm::fuzz::scratch_folder folder;
    if (size == 0) return 0;
    const pgm::fuzz::scratch_folder::inside in_folder(folder);
    std::span<const std::uint8_t> in(data, size);
    // Byte 0 the run, then the file (zero-padded to a full configuration), then the keys.
    std::array<std::uint8_t, pgm::config_file_size> file{};
    const std::size_t file_bytes = std::min(in.size() - 1, file.size());
    std::copy_n(in.begin() + 1, file_bytes, file.begin());
    pgm::fuzz::run_keys(pgm::fuzz::run_of(in[0], in.subspan(1 + file_bytes), file));
    folder.clear();
    return 0;
}
