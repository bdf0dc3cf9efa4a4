// Whole-file reads and writes: an atomic save that never leaves a half-written
// file, a bounded load of regular files only, an output stream opened as safely, and the simulated
// advisory lock beside a file. Nothing here throws; every failure carries its reason.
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

// The reasons these give for a file (save_file_atomic, can_create, load_file, load_config_bytes,
// open_output_file) are worded to follow its name: "is a FIFO", "no such file", "No space left on
// device".

// The bytes of a file that was read, or why it could not be.
struct [[nodiscard]] loaded_file {
    std::vector<std::uint8_t> bytes;
    outcome result;
    explicit operator bool() const { return static_cast<bool>(result); }
};

// Saves `bytes` at `path` in one atomic replace. A symbolic link is followed and its target is
// replaced; the new file keeps the old one's permissions. A file the user may not write (mode 444
// for a user other than root) is refused, as writing into it would be. A target that is no regular file (a
// folder, a device, a FIFO, a socket) is refused and left alone. The content goes to a temporary
// file beside the target, is synced and renamed over it, so on any failure the target is as it
// was and no temporary is left.
outcome save_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

// Whether a file can be saved at `path` as save_file_atomic saves it: a symbolic link is followed,
// a target that is no regular file is refused, and a temporary file is made and removed beside
// it. Nothing is left behind, and an existing file is not touched.
outcome can_create(const std::string& path);
// Whether `path` can be replaced as save_file_atomic replaces it with `size` bytes: as can_create,
// and the temporary takes the bytes, is synced and renamed over a second temporary beside it (a
// full disk, a folder that takes no rename, a name too long for the temporary all fail here).
// Nothing is left behind, and an existing file is not touched.
outcome can_replace(const std::string& path, std::size_t size);

// At most the first `max_bytes` of a regular file. It is opened without blocking, so a FIFO or a
// device is named and refused, never waited on.
loaded_file load_file(const std::string& path, std::size_t max_bytes);

// The first 370 bytes of a configuration file; a shorter file is refused with its length
// ("10 bytes, a configuration file has 370").
loaded_file load_config_bytes(const std::string& path);

// A file for a stream written while the program runs (the trace): a symbolic link is followed, a
// target that exists and is no regular file is refused (so is a file of the kernel's /proc or
// /sys, which keeps nothing as written), a regular one is emptied, a missing one
// created. The descriptor, owned by the caller, or -1 and why.
struct [[nodiscard]] output_file {
    int fd = -1;
    outcome result;
};
output_file open_output_file(const std::string& path);

// An advisory lock on a file, held for as long as the object lives.
class file_lock {
public:
    file_lock() = default;
    explicit file_lock(int locked_fd) : fd_(locked_fd) {}
    file_lock(file_lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    file_lock& operator=(file_lock&& other) noexcept;
    ~file_lock();
    bool held() const { return fd_ >= 0; }
    // Puts `text` in the lock file in place of what it held: a note for whoever finds the lock
    // taken, or for the next holder. Not synced: a note lost in a crash is an old note.
    outcome rewrite(const std::string& text);

private:
    int fd_ = -1;
};

struct [[nodiscard]] file_lock_result {
    file_lock lock;
    outcome result;
    bool in_use = false;  // another process held the lock for all of the patience
    // What the lock file held when it was looked at: when in use, what its holder wrote there
    // (empty if it has written nothing yet); when taken, what the last holder left.
    std::string text;
};
// Takes an exclusive lock on "FILE.lock" beside `path` (beside a symbolic link's target), waiting
// up to `patience` for another process to let it go. The lock sits on a file of its own because
// `path` itself is replaced by a rename at every save. The reason of a failure names the lock file.
file_lock_result lock_beside(const std::string& path, std::chrono::milliseconds patience);

// "1 byte", "10 bytes": a file's length in a message.
std::string count_of(std::size_t n);

// Whether anything (a file, a folder, a device) is at `path`, a symbolic link followed.
[[nodiscard]] bool path_exists(const std::string& path);
// Whether something is at `path` that a save would have to replace: a regular file that opens for
// reading, or anything else (never opened, since that could block).
[[nodiscard]] bool file_opens(const std::string& path);

}  // namespace pgm
