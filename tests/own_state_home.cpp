// Every test process keeps the record of the programs it starts in a folder of its own, removed
// when it ends: tests run in parallel write the same addresses, and in a shared record a write
// under way (its claim) would hold them against the others.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& own_folder() {
    static std::string folder;
    return folder;
}

const bool state_home_taken = [] {
    const char* base = std::getenv("XDG_STATE_HOME");
    if (base == nullptr || *base == '\0') return false;
    own_folder() = std::string(base) + "/test-" + std::to_string(::getpid());
    ::setenv("XDG_STATE_HOME", own_folder().c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(own_folder(), ec);
    });
    return true;
}();

}  // namespace
