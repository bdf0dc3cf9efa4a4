// Whole-file reads and writes for the platform: an atomic save that never leaves a half-written
// file, a bounded load of regular files only, an output stream opened as safely, and the simulated
// pager's store file with its lock. Nothing here throws; every failure carries its reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/config_file_layout.h"
#include "model/outcome.h"

namespace pgm {

class sim_pager;

// The reasons these give for a file (save_file_atomic, can_create, load_file, load_config_bytes,
// open_output_file) are worded to follow its name: "is a FIFO", "no such file", "No space left on
// device". Those of the simulated pager's store are whole messages.

// The bytes of a file that was read, or why it could not be.
struct [[nodiscard]] loaded_file {
    std::vector<std::uint8_t> bytes;
    outcome result;
    explicit operator bool() const { return static_cast<bool>(result); }
};

// Saves `bytes` at `path` in one atomic replace. A symbolic link is followed and its target is
// replaced; the new file keeps the old one's permissions. A target that is no regular file (a
// folder, a device, a FIFO, a socket) is refused and left alone. The content goes to a temporary
// file beside the target, is synced and renamed over it, so on any failure the target is as it
// was and no temporary is left.
outcome save_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

// Whether a file can be saved at `path` as save_file_atomic saves it: a symbolic link is followed,
// a target that is no regular file is refused, and a temporary file is made and removed beside
// it. Nothing is left behind, and an existing file is not touched.
outcome can_create(const std::string& path);

// At most the first `max_bytes` of a regular file. It is opened without blocking, so a FIFO or a
// device is named and refused, never waited on.
loaded_file load_file(const std::string& path, std::size_t max_bytes);

// The first 370 bytes of a configuration file; a shorter file is refused with its length
// ("10 bytes, a configuration file has 370").
loaded_file load_config_bytes(const std::string& path);

// A file for a stream written while the program runs (the trace): a symbolic link is followed, a
// target that exists and is no regular file is refused, a regular one is emptied, a missing one
// created. The descriptor, owned by the caller, or -1 and why.
struct [[nodiscard]] output_file {
    int fd = -1;
    outcome result;
};
output_file open_output_file(const std::string& path);

// The simulated pager's stores in one file of 370 bytes: the 256 EEPROM bytes, then arrays 1, 2
// and 3 at one byte (0 or 1) per bit, the layout of a saved configuration.
inline constexpr std::size_t sim_store_size = config_file_size;
// Fails, with the stores untouched, when the file is missing, no regular file or not 370 bytes.
outcome load_sim_stores(const std::string& path, sim_pager& pager);
outcome save_sim_stores(const std::string& path, const sim_pager& pager);

// An advisory lock on a simulated pager's store, held for as long as the object lives. The store
// itself is replaced by a rename at every save, so the lock is taken on a file beside it that stays
// ("pager.sim.lock" beside "pager.sim", beside a symbolic link's target).
class store_lock {
public:
    store_lock() = default;
    explicit store_lock(int locked_fd) : fd_(locked_fd) {}
    store_lock(store_lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    store_lock& operator=(store_lock&& other) noexcept;
    ~store_lock();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct [[nodiscard]] store_lock_result {
    store_lock lock;
    outcome result;
};
// Takes the store's lock, waiting up to `patience` for another process to let it go; after that
// it fails with "the simulated pager FILE is in use".
store_lock_result lock_sim_store(const std::string& path, std::chrono::milliseconds patience);

// Whether anything (a file, a folder, a device) is at `path`, a symbolic link followed.
[[nodiscard]] bool path_exists(const std::string& path);
// Whether something is at `path` that a save would have to replace: a regular file that opens for
// reading, or anything else (never opened, since that could block).
[[nodiscard]] bool file_opens(const std::string& path);

}  // namespace pgm
