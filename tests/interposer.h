// What the preloaded test libraries (the save-order log, the kill trials) share: the C library's
// own function behind an interposed name, and the path a descriptor stands for.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace interposer {

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The path a descriptor stands for, as the kernel names it; "?" when it has none.
inline std::string path_of_fd(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n < 0 ? "?" : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace interposer
