// Times as the operator reads and types them: local time (TZ) with its offset, while the record
// keeps UTC ("2026-12-24T07:05:12.345Z").
#pragma once

#include <optional>
#include <string>

namespace pgm {

// A record time as local time with the offset: "2026-12-25 21:04:05 +01:00"; the text as it is
// when it is not a record time.
std::string local_time_text(const std::string& time_utc);

// A moment the operator names, as a record time to compare with: a date (2026-12-25), a date and
// time (2026-12-25 21:04, 2026-12-25T21:04:05), `today` or `yesterday`, all in local time. With
// `end_of_day` a date alone (today, yesterday too) means the start of the day after it, so that
// an "until" takes that whole day. Nothing when the text is none of these.
std::optional<std::string> record_time_of(const std::string& when, bool end_of_day);

}  // namespace pgm
