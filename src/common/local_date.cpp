#include "common/local_date.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/text_trim.h"
#include "common/digits.h"

namespace fennimar {
namespace {

// Seconds from the epoch to midnight of a proleptic Gregorian date, read as UTC.
std::int64_t civil_seconds(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    const sys_days days = year_month_day{year{y}, month{m}, std::chrono::day{d}};
    return std::int64_t{days.time_since_epoch().count()} * 86400;
}

// Stored instants are written with four-digit UTC years.
bool has_four_digit_year(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    const year y = year_month_day{floor<days>(t)}.year();
    return y >= year{0} && y <= year{9999};
}

std::tm local_tm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::optional<CalendarDate> calendar_date_parse(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto y = fixed_digits(text, 0, 4), m = fixed_digits(text, 5, 2),
               d = fixed_digits(text, 8, 2);
    if (!y || !m || !d) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{*y},
                                          std::chrono::month{static_cast<unsigned>(*m)},
                                          std::chrono::day{static_cast<unsigned>(*d)}};
    if (!ymd.ok()) return std::nullopt;
    return CalendarDate{*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)};
}

CalendarDate local_date_of(std::chrono::sys_seconds instant) {
    tzset();
    const std::tm tm = local_tm(static_cast<std::time_t>(instant.time_since_epoch().count()));
    return CalendarDate{tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                        static_cast<unsigned>(tm.tm_mday)};
}

std::optional<std::chrono::sys_seconds> local_to_instant(const CalendarDate& date,
                                                         std::uint32_t hour, std::uint32_t minute,
                                                         std::uint32_t second) {
    tzset();
    // The wall-clock reading as if it were UTC; every real instant for it is this minus the
    // UTC offset in force then. The offsets in force within two days around are the only
    // candidates, since no zone moves its clock by a day or more.
    const std::int64_t wall = civil_seconds(date.year, date.month, date.day) +
                              std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 +
                              std::int64_t{second};
    std::vector<long> offsets;
    for (int k = -2; k <= 2; ++k) {
        const long off = local_tm(static_cast<std::time_t>(wall + k * 86400)).tm_gmtoff;
        if (std::find(offsets.begin(), offsets.end(), off) == offsets.end()) {
            offsets.push_back(off);
        }
    }
    std::optional<std::int64_t> best;
    for (const long off : offsets) {
        const std::int64_t t = wall - off;
        const std::tm tm = local_tm(static_cast<std::time_t>(t));
        // Real only when the local clock at t shows exactly the asked reading.
        const std::int64_t shown =
            civil_seconds(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                          static_cast<unsigned>(tm.tm_mday)) +
            tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
        if (tm.tm_gmtoff != off || shown != wall) continue;
        if (!best || t < *best) best = t;
    }
    if (!best) return std::nullopt;
    return std::chrono::sys_seconds{std::chrono::seconds{*best}};
}

std::string invalid_date_message(std::string_view text) {
    return "非法日期:" + std::string(text);
}

Result<std::chrono::sys_seconds> date_local_parse(std::string_view text, std::uint32_t hour,
                                                  std::uint32_t minute, std::uint32_t second) {
    const auto date = calendar_date_parse(text_trim(text));
    if (!date) return fail(invalid_date_message(text));
    const auto instant = local_to_instant(*date, hour, minute, second);
    // A day at either end of the calendar can leave the four-digit years once made UTC.
    if (!instant || !has_four_digit_year(*instant)) return fail(invalid_date_message(text));
    return *instant;
}

}  // namespace fennimar
