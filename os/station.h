// What a record of a transfer says about where and when it ran: the time of day in UTC, the
// operator's login name, the SHA-256 of a file's bytes, and where the record is kept by default.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pgm {

// The name the build gives the project; the record's default folder is named after it.
extern const char* const project_name;

// Now, as "2026-12-24T07:05:12.345Z".
std::string utc_now_iso();
// The login name of the user running the program ("uid 1000" when it has no name).
std::string login_name();
// The machine's host name; empty when it has none.
std::string host_name();
// This process as another one is told of it: "process 1234 of jo on bench2".
std::string this_process();
// Lower-case hex of the SHA-256 of `bytes`.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
// $XDG_STATE_HOME/<project>/log.sqlite, or ~/.local/state/<project>/log.sqlite when the variable
// is unset or not an absolute path. Empty when neither it nor HOME is known.
std::string default_log_path();
// Creates the folder that holds `path` (and its parents) if missing; false when it cannot.
bool make_parent_folders(const std::string& path);

}  // namespace pgm
