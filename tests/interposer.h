// What the preloaded test libraries (the save-order log, the kill trials, the fake devices) share:
// the C library's own function behind an interposed name, the path a descriptor stands for, and a
// log file that an environment variable names.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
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

// The variable's value; empty when unset.
inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// A log whose file the variable names, looked up at every line (a test may point it elsewhere
// between runs) and opened with the C library's own fopen, past any interposed one; one line a
// call, flushed at once so a killed process leaves it whole.
class env_log {
public:
    explicit env_log(const char* variable) : variable_(variable) {}
    ~env_log() { close(); }
    env_log(const env_log&) = delete;
    env_log& operator=(const env_log&) = delete;

    void line(const char* fmt, va_list args) {
        const std::string wanted = env(variable_);
        if (wanted != path_) {
            close();
            path_ = wanted;
            using fopen_fn = FILE* (*)(const char*, const char*);
            file_ = wanted.empty() ? nullptr : real<fopen_fn>("fopen")(wanted.c_str(), "a");
        }
        if (file_ == nullptr) return;
        std::vfprintf(file_, fmt, args);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    void close() {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        path_.clear();
    }

private:
    const char* variable_;
    std::string path_;
    FILE* file_ = nullptr;
};

}  // namespace interposer
