#include "reminders/next_run.h"

#include <algorithm>

#include "common/local_date.h"

namespace fennimar {

std::chrono::sys_seconds next_run_compute(std::chrono::sys_seconds now, std::uint32_t weekday,
                                          std::uint32_t hour) {
    using namespace std::chrono;
    hour = std::min<std::uint32_t>(hour, 23);
    const CalendarDate today = local_date_of(now);
    const sys_days start{year_month_day{year{today.year}, month{today.month}, day{today.day}}};
    // Today and the week after it; a day whose hour the clock skips passes its turn to the same
    // weekday a week later, so the search runs one week further than a plain one would.
    for (int d = 0; d <= 14; ++d) {
        const sys_days date = start + days{d};
        if (year_month_weekday{date}.weekday().c_encoding() != weekday) continue;
        const year_month_day ymd{date};
        const auto at = local_to_instant(
            CalendarDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day())},
            hour, 0, 0);
        if (at && *at > now) return *at;
    }
    return now + seconds{604'800};
}

}  // namespace fennimar
