// The simulated pager's memory kept in a file between runs (`--port sim:FILE`), and the lock that
// keeps a second program off the same file for as long as the first runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "model/config_file_layout.h"
#include "model/outcome.h"
#include "os/files.h"

namespace pgm {

class sim_pager;

// The stores in one file of 370 bytes: the 256 EEPROM bytes, then arrays 1, 2 and 3 at one byte
// (0 or 1) per bit, the layout of a saved configuration. The reasons are whole messages.
inline constexpr std::size_t sim_store_size = config_file_size;
// Fails, with the stores untouched, when the file is missing, no regular file or not 370 bytes.
outcome load_sim_stores(const std::string& path, sim_pager& pager);
outcome save_sim_stores(const std::string& path, const sim_pager& pager);

using store_lock = file_lock;
struct [[nodiscard]] store_lock_result {
    store_lock lock;
    outcome result;
};
// Takes the store's lock ("pager.sim.lock" beside "pager.sim"), waiting up to `patience` for
// another process to let it go; after that it fails with "the simulated pager FILE is in use".
store_lock_result lock_sim_store(const std::string& path, std::chrono::milliseconds patience);

}  // namespace pgm
