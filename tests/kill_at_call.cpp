// A crash at an exact point of a save, for the kill trials: each fsync, fdatasync, rename,
// renameat and renameat2 of the program counts as one event, and so does each write, pwrite and
// pwrite64 to a file whose path holds one of the comma-separated parts of KILL_AT_CALL_WRITES
// (say "-wal": the record's commits, whose frames a killed process does not lose once written).
// KILL_AT_CALL=N raises SIGKILL just before the N-th event (KILL_AT_CALL_AFTER=1: just after it);
// KILL_AT_CALL_LOG=FILE logs every event as one line ("N fsync PATH", "N rename FROM TO"), so a
// test can learn a clean run's events. Loaded into a real program with LD_PRELOAD; without the
// variables it only passes the calls on.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "tests/interposer.h"

namespace {

using interposer::path_of_fd;
using interposer::real;

long env_number(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr || *v == '\0' ? 0 : std::strtol(v, nullptr, 10);
}

std::atomic<long> events{0};

// One event: its number, logged, and the kill when it is the chosen one. Returns its number.
long event_begins(const std::string& what) {
    const int saved = errno;
    const long n = ++events;
    if (const char* file = std::getenv("KILL_AT_CALL_LOG"); file != nullptr && *file != '\0') {
        const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const std::string line = std::to_string(n) + "\t" + what + "\n";
            [[maybe_unused]] const ssize_t w = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    if (n == env_number("KILL_AT_CALL") && env_number("KILL_AT_CALL_AFTER") == 0) ::raise(SIGKILL);
    errno = saved;
    return n;
}

void event_ends(long n) {
    if (n == env_number("KILL_AT_CALL") && env_number("KILL_AT_CALL_AFTER") != 0) ::raise(SIGKILL);
}

// The call `f` as one event, the errno it leaves kept across the kill check.
template <typename F>
auto counted(const std::string& what, F f) {
    const long n = event_begins(what);
    const auto r = f();
    const int saved = errno;
    event_ends(n);
    errno = saved;
    return r;
}

// Whether a write to `fd` is an event, with its log line.
bool watched_write(int fd, std::string& what) {
    const char* part = std::getenv("KILL_AT_CALL_WRITES");
    if (part == nullptr || *part == '\0' || fd <= 2) return false;
    what = path_of_fd(fd);
    const std::string parts = std::string(",") + part + ",";
    for (std::size_t at = 0, next; (next = parts.find(',', at + 1)) != std::string::npos; at = next) {
        const std::string one = parts.substr(at + 1, next - at - 1);
        if (!one.empty() && what.find(one) != std::string::npos) {
            what = "write\t" + what;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
    auto call = [&] { return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n); };
    std::string what;
    return watched_write(fd, what) ? counted(what, call) : call();
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    auto call = [&] { return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buf, n, at); };
    std::string what;
    return watched_write(fd, what) ? counted(what, call) : call();
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    auto call = [&] { return real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, buf, n, at); };
    std::string what;
    return watched_write(fd, what) ? counted(what, call) : call();
}

int fsync(int fd) {
    return counted("fsync\t" + path_of_fd(fd), [&] { return real<int (*)(int)>("fsync")(fd); });
}

int fdatasync(int fd) {
    return counted("fdatasync\t" + path_of_fd(fd), [&] { return real<int (*)(int)>("fdatasync")(fd); });
}

int rename(const char* from, const char* to) {
    return counted(std::string("rename\t") + from + "\t" + to,
                   [&] { return real<int (*)(const char*, const char*)>("rename")(from, to); });
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return counted(std::string("rename\t") + from + "\t" + to, [&] {
        return real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
    });
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return counted(std::string("rename\t") + from + "\t" + to, [&] {
        return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to,
                                                                                        flags);
    });
}

}  // extern "C"
