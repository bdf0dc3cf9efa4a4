// Every file access of the programs: an atomic save that never leaves a half-written file, a
// bounded load, the simulated pager's store file and two questions about a path. Nothing here
// throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/config_file_layout.h"
#include "model/outcome.h"

namespace pgm {

class sim_pager;

// Writes `bytes` to a temporary file beside `path`, syncs it and renames it over `path`.
// On any failure the temporary is removed, `path` is as it was, and the result is false.
[[nodiscard]] bool save_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

// Whether a file can be saved at `path` (as save_file_atomic saves it), tried by creating and
// removing a temporary file beside it; else why not ("No such file or directory", "is a
// folder"). Nothing is left behind, and an existing file is not touched.
outcome can_create(const std::string& path);

// At most the first `max_bytes` of the file; nothing when it cannot be opened or read.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> load_file(const std::string& path, std::size_t max_bytes);

// The simulated pager's stores in one file of 370 bytes: the 256 EEPROM bytes, then arrays 1, 2
// and 3 at one byte (0 or 1) per bit, the layout of a saved configuration.
inline constexpr std::size_t sim_store_size = config_file_size;
// A failure, with the stores untouched, when the file is missing, unreadable or not 370 bytes long.
outcome load_sim_stores(const std::string& path, sim_pager& pager);
outcome save_sim_stores(const std::string& path, const sim_pager& pager);

// Whether anything (a file, a folder, a device) is at `path`.
[[nodiscard]] bool path_exists(const std::string& path);
// Whether the file opens for reading.
[[nodiscard]] bool file_opens(const std::string& path);

}  // namespace pgm
