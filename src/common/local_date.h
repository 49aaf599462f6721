#pragma once
// Calendar dates that the pages send ("%Y-%m-%d", local time) turned into UTC instants with
// the machine's current time-zone rules (the C library's, so POSIX TZ rules work too).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennimar {

struct CalendarDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Strict "%Y-%m-%d" of a real calendar day (no trimming); none when it is not one.
std::optional<CalendarDate> calendar_date_parse(std::string_view text);

// The local calendar date of an instant.
CalendarDate local_date_of(std::chrono::sys_seconds instant);

// The instant of a local date at hour:minute:second. A time the clock skips (set forward)
// has none; a time the clock passes twice (set back) gives the earlier instant.
std::optional<std::chrono::sys_seconds> local_to_instant(const CalendarDate& date,
                                                         std::uint32_t hour, std::uint32_t minute,
                                                         std::uint32_t second);

// "非法日期:{}" with the text as given.
std::string invalid_date_message(std::string_view text);

// Trims `text`, parses it as a date and places it at hour:minute:second local time.
// Failure (not a date, a time the local clock skips, or an instant outside the years 0000 to
// 9999 in UTC): "非法日期:{}" with the text as passed.
Result<std::chrono::sys_seconds> date_local_parse(std::string_view text, std::uint32_t hour,
                                                  std::uint32_t minute, std::uint32_t second);

}  // namespace fennimar
