// A log of the calls that make a save durable, for the tests that check their order: each fsync,
// fdatasync, rename, renameat and renameat2 goes as one line, its fields apart by tabs ("fsync
// PATH", "fdatasync PATH", "rename FROM TO"; paths absolute, their folders resolved), to the file
// SYNC_ORDER_LOG names, then on to the C library. Without SYNC_ORDER_LOG nothing is logged.
// Loaded into a real program with LD_PRELOAD, or linked into a test program ahead of the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/interposer.h"

namespace {

using interposer::path_of_fd;
using interposer::real;

// `name` taken from the folder `dirfd` (AT_FDCWD: the working folder), its folder resolved; the
// last part stays as it is, as it may not exist (yet, or any more).
std::string absolute(int dirfd, const char* name) {
    std::string p = name;
    if (p.empty() || p.front() != '/') {
        char cwd[PATH_MAX];
        const std::string base =
            dirfd != AT_FDCWD ? path_of_fd(dirfd) : ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";
        p = base + "/" + p;
    }
    const std::size_t slash = p.rfind('/');
    char folder[PATH_MAX];
    const std::string dir = slash == 0 ? "/" : p.substr(0, slash);
    if (::realpath(dir.c_str(), folder) == nullptr) return p;
    const std::string f = folder;
    return (f == "/" ? "" : f) + p.substr(slash);
}

void log_line(const std::string& line) {
    const char* file = std::getenv("SYNC_ORDER_LOG");
    if (file == nullptr || *file == '\0') return;
    const int saved = errno;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
    errno = saved;
}

}  // namespace

extern "C" {

// Called by a test program that links the logger, so that the linker keeps it ahead of the C library.
int sync_order_log_linked() { return 1; }

int fsync(int fd) {
    log_line("fsync\t" + path_of_fd(fd));
    return real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    log_line("fdatasync\t" + path_of_fd(fd));
    return real<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
    log_line("rename\t" + absolute(AT_FDCWD, from) + "\t" + absolute(AT_FDCWD, to));
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    log_line("rename\t" + absolute(from_dir, from) + "\t" + absolute(to_dir, to));
    return real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    log_line("rename\t" + absolute(from_dir, from) + "\t" + absolute(to_dir, to));
    return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
