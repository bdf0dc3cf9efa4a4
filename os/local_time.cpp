// mktime and localtime_r follow TZ; the record's times are always UTC with milliseconds, so a
// record time compares as text.
#include "os/local_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace pgm {

namespace {

// Turns text into calendar fields, fields into a time_t, and that back into text in the other
// zone. local_time_text reads UTC fields and goes through timegm to localtime_r; record_time_of
// reads local fields and goes through mktime to utc_text, which writes the milliseconds as 000.
// Nothing is shared between calls but the process's TZ.
std::string utc_text(std::time_t t) {
    std::tm u{};
    ::gmtime_r(&t, &u);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S.000Z", &u);
    return out;
}

}  // namespace

std::string local_time_text(const std::string& time_utc) {
    std::tm u{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char end = 0;
    // The seventh conversion takes the character after the seconds, so text that ends at the
    // seconds gives 6 and is returned unchanged.
    if (std::sscanf(time_utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end) != 7) return time_utc;
    u.tm_year = y - 1900;
    u.tm_mon = mo - 1;
    u.tm_mday = d;
    u.tm_hour = h;
    u.tm_min = mi;
    u.tm_sec = s;
    const std::time_t t = ::timegm(&u);
    std::tm l{};
    ::localtime_r(&t, &l);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &l);
    const long off = l.tm_gmtoff;
    const long a = off < 0 ? -off : off;
    char zone[48];
    // The sign is written apart so both parts stay positive: -12600 gives 12600 / 3600 = 3 and 210
    // % 60 = 30, "-03:30".
    std::snprintf(zone, sizeof zone, " %c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return std::string(text) + zone;
}

std::optional<std::string> record_time_of(const std::string& when, bool end_of_day) {
    std::tm l{};
    bool date_only = true;
    if (when == "today" || when == "yesterday") {
        const std::time_t now = std::time(nullptr);
        ::localtime_r(&now, &l);
        if (when == "yesterday") --l.tm_mday;
        l.tm_hour = l.tm_min = l.tm_sec = 0;
    } else {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
        char sep = 0;
        const char* w = when.c_str();
        const std::size_t n = when.size();
        // %n is not counted in the result; comparing it with the length refuses trailing text such
        // as "2026-12-25x".
        if (std::sscanf(w, "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && static_cast<std::size_t>(used) == n) {
        } else if (std::sscanf(w, "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &used) == 6 &&
                   (sep == ' ' || sep == 'T') && static_cast<std::size_t>(used) == n) {
            date_only = false;
        } else if (std::sscanf(w, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &used) == 7 &&
                   (sep == ' ' || sep == 'T') && static_cast<std::size_t>(used) == n) {
            date_only = false;
        } else {
            return std::nullopt;
        }
        if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
        l.tm_year = y - 1900;
        l.tm_mon = mo - 1;
        l.tm_mday = d;
        l.tm_hour = h;
        l.tm_min = mi;
        l.tm_sec = s;
    }
    // Day 32 is fine here: mktime carries 2026-12-32 into 2027-01-01.
    if (date_only && end_of_day) ++l.tm_mday;
    // -1 makes mktime work out daylight saving for that date; 0 would put summer times an hour
    // off.
    l.tm_isdst = -1;
    const std::time_t t = std::mktime(&l);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return utc_text(t);
}

}  // namespace pgm
