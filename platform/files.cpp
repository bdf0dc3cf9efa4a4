// POSIX file access: every write and the sync are checked, and a save replaces the old file
// only by a rename once the new content is safely on disk.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "model/config_file_layout.h"
#include "platform/sim_pager.h"

namespace pgm {

namespace {

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The rename itself reaches the disk only once the folder is synced; a failure here leaves
// the new file in place, so it is not reported.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool save_in(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        return false;
    std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;

    // The new file keeps the old one's permissions; a new one gets the usual 0644.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool good = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    good = (::close(fd) == 0) && good;
    if (good)
        good = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!good) {
        ::unlink(temp.c_str());
        return false;
    }
    sync_folder(folder);
    return true;
}

// The temporary file a save of `path` writes first, as a mkstemp pattern; empty for a path
// that names no file.
std::string temporary_beside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return {};
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + base + ".XXXXXX";
}

}  // namespace

outcome can_create(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return outcome::failure("is a folder");
    std::string temp = temporary_beside(path);
    if (temp.empty()) return outcome::failure("is a folder");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return outcome::failure(std::strerror(errno));
    ::close(fd);
    ::unlink(temp.c_str());
    return {};
}

bool save_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
    try {
        return save_in(path, bytes);
    } catch (...) {  // only an allocation of the temporary's name can throw
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> load_file(const std::string& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    try {
        std::vector<std::uint8_t> bytes(max_bytes);
        std::size_t done = 0;
        bool failed = false;
        while (done < max_bytes) {
            const ssize_t n = ::read(fd, bytes.data() + done, max_bytes - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (!failed) {
            bytes.resize(done);
            result = std::move(bytes);
        }
    } catch (...) {
        result.reset();
    }
    ::close(fd);
    return result;
}

outcome load_sim_stores(const std::string& path, sim_pager& pager) {
    // One byte more than the layout, so a longer file is told from a right one.
    const auto bytes = load_file(path, sim_store_size + 1);
    auto& arrays = pager.decoder_arrays;
    if (!bytes || bytes->size() != sim_store_size ||
        !config_file_stores(*bytes, {pager.eeprom, arrays[0], arrays[1], arrays[2]}))
        return outcome::failure(path + " is not a simulated pager's store file (370 bytes)");
    // The decoder holds bits: any byte but 0 stands for a 1.
    for (auto& array : arrays)
        for (std::uint8_t& bit : array)
            bit = bit != 0 ? 1 : 0;
    return {};
}

outcome save_sim_stores(const std::string& path, const sim_pager& pager) {
    const auto& arrays = pager.decoder_arrays;
    if (!save_file_atomic(path, config_file_bytes(pager.eeprom, arrays[0], arrays[1], arrays[2])))
        return outcome::failure("could not save " + path);
    return {};
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool file_opens(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace pgm
