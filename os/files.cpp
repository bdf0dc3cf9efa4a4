// POSIX file access: every write and the sync are checked, a save replaces the old file only by a
// rename once the new content is safely on disk, and nothing but a regular file is ever read,
// replaced or emptied. Special files are told apart before they are opened, and opened without
// blocking, so a FIFO with no writer or a device cannot hang the program.

#include "os/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "model/config_file_layout.h"

namespace pgm {

namespace {

// What a file that is no regular file is, for the message.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode)) return "is a character device";
    if (S_ISBLK(mode)) return "is a block device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}

// The kernel's own file systems show regular files that keep nothing written to them as it was
// written (/proc/self/comm takes 15 bytes and renames the process).
bool kernel_file(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC: return true;
    default: return false;
    }
}

// A system error as the system words it, but for the two a user meets most with a file to read:
// a name that is not there, and a folder where a file was meant.
std::string reason(int e, bool writing) {
    if (e == ENOENT && !writing) return "no such file";
    if (e == EISDIR) return "is a folder";
    return std::strerror(e);
}

outcome fail_errno(int e, bool writing) { return outcome::failure(reason(e, writing)); }

// 0, or the errno of the write that failed.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The path a write lands on: symbolic links followed, as the kernel would, to the first name that
// is no link (and may not exist yet).
result<std::string> final_target(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) continue;  // changed meanwhile: look again
        link.resize(static_cast<std::size_t>(n));
        if (link.empty()) break;
        const std::size_t slash = path.rfind('/');
        path = link.front() == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return outcome::failure(reason(ELOOP, true));
}

// Where a save of a path lands, as a save and can_create both see it: links followed, and a
// regular file or nothing there yet.
struct save_target {
    std::string path;
    std::string folder;  // "." for a name without a folder
    std::string temp;    // the pattern of the temporary file beside it, for mkostemp
    bool exists = false;
    struct stat old {};
};

result<save_target> save_target_of(const std::string& path) {
    if (path.empty()) return outcome::failure("no file name");
    result<std::string> target = final_target(path);
    if (!target) return target.status();
    save_target t;
    t.path = std::move(*target);
    t.exists = ::lstat(t.path.c_str(), &t.old) == 0;
    if (t.exists && !S_ISREG(t.old.st_mode)) return outcome::failure(kind_of(t.old.st_mode));
    // The rename needs only the folder's permission, so a file its user may not write would be
    // replaced all the same: refused, as writing into it would be.
    if (t.exists && ::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(t.old.st_mode & 0777));
        return outcome::failure(std::string("is read-only for this user (mode ") + mode +
                                "); a save replaces only a file you may write");
    }
    const std::size_t slash = t.path.rfind('/');
    t.folder = slash == std::string::npos ? "." : t.path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
    if (base.empty()) return outcome::failure(t.exists ? "is a folder" : reason(ENOENT, true));
    t.temp = (slash == std::string::npos ? std::string() : t.folder) + "." + base + ".XXXXXX";
    return t;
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

outcome save_in(const std::string& path, std::span<const std::uint8_t> bytes) {
    result<save_target> to = save_target_of(path);
    if (!to) return to.status();
    const save_target& t = *to;
    std::string temp = t.temp;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail_errno(errno, true);

    // The new file keeps the old one's owner where we may set it, and its permission bits (after
    // the owner, which would clear set-id bits); a new one gets the usual 0644.
    if (t.exists && (t.old.st_uid != ::geteuid() || t.old.st_gid != ::getegid()) &&
        ::fchown(fd, t.old.st_uid, t.old.st_gid) != 0) {
        // Only root may give a file away: the new file is ours, with the old permission bits.
    }
    const mode_t mode = t.exists ? (t.old.st_mode & 07777) : 0644;
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0) error = write_all(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    // Something else may have been put at the name meanwhile; that is left alone too.
    struct stat now {};
    if (error == 0 && ::lstat(t.path.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temp.c_str());
        return outcome::failure(kind_of(now.st_mode));
    }
    if (error == 0 && ::rename(temp.c_str(), t.path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return fail_errno(error, true);
    }
    sync_folder(t.folder);
    return {};
}

}  // namespace

std::string count_of(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

outcome save_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes) {
    try {
        return save_in(path, bytes);
    } catch (...) {  // only the allocation of a name can throw
        return outcome::failure(reason(ENOMEM, true));
    }
}

loaded_file load_file(const std::string& path, std::size_t max_bytes) {
    loaded_file out;
    if (path.empty()) {
        out.result = outcome::failure("no file name");
        return out;
    }
    // Told apart before opening: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        out.result = outcome::failure(kind_of(st.st_mode));
        return out;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.result = fail_errno(errno, false);
        return out;
    }
    try {
        if (::fstat(fd, &st) != 0) {
            out.result = fail_errno(errno, false);
        } else if (!S_ISREG(st.st_mode)) {
            out.result = outcome::failure(kind_of(st.st_mode));
        } else {
            out.bytes.resize(max_bytes);
            std::size_t done = 0;
            while (done < max_bytes) {
                const ssize_t n = ::read(fd, out.bytes.data() + done, max_bytes - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    out.result = fail_errno(errno, false);
                    break;
                }
                if (n == 0) break;
                done += static_cast<std::size_t>(n);
            }
            out.bytes.resize(done);
        }
    } catch (...) {
        out.result = outcome::failure(reason(ENOMEM, false));
    }
    ::close(fd);
    if (!out) out.bytes.clear();
    return out;
}

loaded_file load_config_bytes(const std::string& path) {
    loaded_file in = load_file(path, config_file_size);
    if (in && in.bytes.size() < config_file_size) {
        in.result = outcome::failure(count_of(in.bytes.size()) + ", a configuration file has " +
                                         std::to_string(config_file_size));
        in.bytes.clear();
    }
    return in;
}

output_file open_output_file(const std::string& path) {
    output_file out;
    if (path.empty()) {
        out.result = outcome::failure("no file name");
        return out;
    }
    const result<std::string> target = final_target(path);
    if (!target) {
        out.result = target.status();
        return out;
    }
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        out.result = outcome::failure(kind_of(st.st_mode));
        return out;
    }
    // No O_TRUNC: only once it is known to be a regular file is it emptied.
    const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        out.result = fail_errno(errno, true);
        return out;
    }
    if (::fstat(fd, &st) != 0) {
        out.result = fail_errno(errno, true);
        ::close(fd);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.result = outcome::failure(kind_of(st.st_mode));
        ::close(fd);
        return out;
    }
    if (kernel_file(fd)) {
        out.result = outcome::failure("is a file of the kernel, not a regular file: what is written there is not kept");
        ::close(fd);
        return out;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        out.result = fail_errno(errno, true);
        ::close(fd);
        return out;
    }
    out.fd = fd;
    return out;
}

file_lock& file_lock::operator=(file_lock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

outcome file_lock::rewrite(const std::string& text) {
    if (fd_ < 0) return outcome::failure("no lock held");
    int error = ::ftruncate(fd_, 0) == 0 ? 0 : errno;
    std::size_t done = 0;
    while (error == 0 && done < text.size()) {
        const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += static_cast<std::size_t>(n);
    }
    return error == 0 ? outcome() : fail_errno(error, true);
}

file_lock::~file_lock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets go of the lock
}

namespace {

// A lock file holds a line or two; more is not read.
std::string lock_text(int fd) {
    char text[512];
    for (;;) {
        const ssize_t n = ::pread(fd, text, sizeof text, 0);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    }
}

}  // namespace

file_lock_result lock_beside(const std::string& path, std::chrono::milliseconds patience) {
    file_lock_result out;
    auto failed = [&](const std::string& why) {
        out.result = outcome::failure(why);
        return std::move(out);
    };
    const result<std::string> target = final_target(path);
    if (!target) return failed(target.error());
    const std::string lock_path = *target + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return failed(lock_path + ": " + reason(errno, true));
    file_lock lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return failed(lock_path + ": " + kind_of(st.st_mode));
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return failed(lock_path + ": " + reason(errno, true));
        if (std::chrono::steady_clock::now() >= give_up) {
            out.in_use = true;
            out.text = lock_text(fd);
            return failed(lock_path + ": in use");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.text = lock_text(fd);
    out.lock = std::move(lock);
    return out;
}

outcome can_create(const std::string& path) {
    result<save_target> to = save_target_of(path);
    if (!to) return to.status();
    std::string temp = to->temp;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail_errno(errno, true);
    ::close(fd);
    ::unlink(temp.c_str());
    return {};
}

outcome can_replace(const std::string& path, std::size_t size) {
    result<save_target> to = save_target_of(path);
    if (!to) return to.status();
    std::string temp = to->temp, second = to->temp;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail_errno(errno, true);
    const std::vector<std::uint8_t> bytes(size, 0);
    int error = write_all(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    // The rename goes over a file of its own, as a save's goes over the old file.
    const int other = error == 0 ? ::mkostemp(second.data(), O_CLOEXEC) : -1;
    if (error == 0 && other < 0) error = errno;
    if (other >= 0) ::close(other);
    if (error == 0 && ::rename(temp.c_str(), second.c_str()) != 0) error = errno;
    ::unlink(temp.c_str());
    if (other >= 0) ::unlink(second.c_str());
    return error == 0 ? outcome() : fail_errno(error, true);
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool file_opens(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;  // something is there; never opened, it may block
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace pgm
