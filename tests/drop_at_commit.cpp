// Loses the connection to a database server at a chosen COMMIT, for the tests of a commit whose
// outcome the program cannot know. DROP_AT_COMMIT=N counts the COMMIT queries sent; the N-th
// shuts the socket down, after the query went out when DROP_AT_COMMIT_SENT=1 (the server commits,
// its answer is lost) or in its place otherwise (the server never sees it). Loaded into a real
// program with LD_PRELOAD; without the variable it only passes the calls on. The drop is said on
// stderr, so that a test knows it happened. DROP_AT_COMMIT_STAY=1: the server stays away after
// the drop, every new connection refused.
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/interposer.h"

namespace {

std::atomic<long> commits{0};
std::atomic<bool> dropped{false};

long env_number(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr || *v == '\0' ? 0 : std::strtol(v, nullptr, 10);
}

// The simple-query message of COMMIT: 'Q', its length (4 + 7), the text and its NUL.
bool holds_commit(const void* buf, size_t n) {
    static const char message[] = {'Q', 0, 0, 0, 11, 'C', 'O', 'M', 'M', 'I', 'T', 0};
    return ::memmem(buf, n, message, sizeof message) != nullptr;
}

}  // namespace

extern "C" ssize_t send(int fd, const void* buf, size_t n, int flags) {
    static const auto real_send = interposer::real<ssize_t (*)(int, const void*, size_t, int)>("send");
    const long chosen = env_number("DROP_AT_COMMIT");
    if (chosen == 0 || !holds_commit(buf, n) || ++commits != chosen) return real_send(fd, buf, n, flags);
    static const char note[] = "drop_at_commit: the connection is dropped at this COMMIT\n";
    [[maybe_unused]] const ssize_t said = ::write(2, note, sizeof note - 1);
    dropped = true;
    if (env_number("DROP_AT_COMMIT_SENT") != 0) {
        const ssize_t sent = real_send(fd, buf, n, flags);
        ::shutdown(fd, SHUT_RDWR);
        return sent;
    }
    ::shutdown(fd, SHUT_RDWR);
    errno = EPIPE;
    return -1;
}

extern "C" int connect(int fd, const struct sockaddr* address, socklen_t size) {
    static const auto real_connect = interposer::real<int (*)(int, const struct sockaddr*, socklen_t)>("connect");
    if (dropped && env_number("DROP_AT_COMMIT_STAY") != 0) {
        errno = ECONNREFUSED;
        return -1;
    }
    return real_connect(fd, address, size);
}
