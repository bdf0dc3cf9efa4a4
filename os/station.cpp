// The environment the record needs, all through the C library.
#include "os/station.h"

#include <nettle/sha2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace pgm {

// Asks the system for each fact at the moment of the call and returns it as plain text; nothing is
// cached. this_process joins the process id with login_name and host_name, and default_log_path
// builds on project_name without touching the disk, so its folders exist only once
// make_parent_folders has run on the path.
const char* const project_name = PAGER_PROJECT_NAME;

std::string utc_now_iso() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    // Taken from the same `now` as the seconds, so the two parts cannot straddle a second.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return text;
}

std::string login_name() {
    const uid_t uid = ::getuid();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are tested. The name lies in
    // `buf` and is copied out by the return.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string host_name() {
    char host[256] = {};
    // The last byte stays zero, so a name cut short still ends.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return host;
}

std::string this_process() {
    const std::string host = host_name();
    const std::string on = host.empty() ? "" : " on " + host;
    return "process " + std::to_string(::getpid()) + " of " + login_name() + on;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), bytes.data());
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : digest) {
        // High half first: 0xa7 gives "a7".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string default_log_path() {
    const std::string tail = std::string("/") + project_name + "/log.sqlite";
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return state + tail;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state" + tail;
    return {};
}

bool make_parent_folders(const std::string& path) {
    // Starting at 1 skips the root: "/a/b/log.sqlite" makes "/a", then "/a/b", and never the last
    // part.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        // A folder already there counts as made; new ones are for the owner alone.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace pgm
