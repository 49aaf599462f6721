/*
 * Turns a calendar day and a wall-clock time into a UTC instant, and an instant back into its
 * local day, under zones the tests choose. The result depends on the zone in force, so a ScopedTz
 * has to be in place before each conversion. Most checks go through a helper that folds the
 * instant or the error message into one string, so successes and refusals are compared alike.
 */
#include "common/local_date.h"

#include <gtest/gtest.h>

#include "db/time_text.h"
#include "support/goal_fixture.h"

namespace fennimar {
namespace {

using test::ScopedTz;

std::string at(const std::string& date, unsigned h, unsigned m, unsigned s) {
    auto r = date_local_parse(date, h, m, s);
    return r ? time_format(*r) : r.error();
}

// Standard time UTC+0, daylight time UTC+1 from the second Sunday of March at 11:30 (clock jumps
// to 12:30) to the first Sunday of November at 12:30 (clock goes back to 11:30).
constexpr const char* kNoonShift = "AAA0BBB,M3.2.0/11:30,M11.1.0/12:30";

TEST(LocalDate, FixedOffsetZone) {
    ScopedTz tz("CST-8");
    // POSIX zone strings count westward, so CST-8 is UTC+8: 23:59:59 less eight hours is
    // 15:59:59Z. The spaces around the date are ignored.
    EXPECT_EQ(at(" 2024-03-05 ", 23, 59, 59), "2024-03-05T15:59:59Z");
    EXPECT_EQ(at("2024-03-04", 12, 0, 0), "2024-03-04T04:00:00Z");
    EXPECT_EQ(at("2024-01-01", 0, 0, 0), "2023-12-31T16:00:00Z");
}

TEST(LocalDate, RefusesWhatIsNotACalendarDay) {
    ScopedTz tz("CST-8");
    for (const char* bad : {"2024-02-30", "2024-13-01", "2024-3-05", "2024/03/05", "2024-03-05x",
                            "", "20240305", "2023-02-29"}) {
        // The message repeats the input exactly as it was given.
        EXPECT_EQ(at(bad, 12, 0, 0), std::string("非法日期:") + bad);
    }
    EXPECT_EQ(at("2024-02-29", 12, 0, 0), "2024-02-29T04:00:00Z");
}

TEST(LocalDate, DaysFarFromTodayKeepTheirYear) {
    ScopedTz tz("CST-8");
    EXPECT_EQ(at("3025-01-01", 23, 59, 59), "3025-01-01T15:59:59Z");
    EXPECT_EQ(at("1500-06-01", 12, 0, 0), "1500-06-01T04:00:00Z");
    // Local midnight is 16:00 UTC on the day before, which falls in year 0000 and can still be
    // written with four digits.
    EXPECT_EQ(at("0001-01-01", 0, 0, 0), "0000-12-31T16:00:00Z");
    EXPECT_EQ(at("9999-12-31", 23, 59, 59), "9999-12-31T15:59:59Z");
    // Midnight of the first day is still the year before in UTC: no four-digit year.
    EXPECT_EQ(at("0000-01-01", 0, 0, 0), "非法日期:0000-01-01");
    // Eight hours later the same day is accepted: 08:00 at UTC+8 is the first instant of year
    // 0000.
    EXPECT_EQ(at("0000-01-01", 8, 0, 0), "0000-01-01T00:00:00Z");
    ScopedTz west("EST5");
    // At UTC-5 this second is already 04:59:59Z in year 10000, so it is refused; the message keeps
    // the leading space.
    EXPECT_EQ(at(" 9999-12-31", 23, 59, 59), "非法日期: 9999-12-31");
    EXPECT_EQ(at("9999-12-31", 12, 0, 0), "9999-12-31T17:00:00Z");
}

TEST(LocalDate, ClockSetForwardOverTheTimeFails) {
    ScopedTz tz(kNoonShift);
    // Noon lies in the skipped hour between 11:30 and 12:30, so no instant matches it.
    EXPECT_EQ(at("2025-03-09", 12, 0, 0), "非法日期:2025-03-09");
    EXPECT_EQ(at("2025-03-09", 11, 29, 59), "2025-03-09T11:29:59Z");
    EXPECT_EQ(at("2025-03-09", 12, 30, 0), "2025-03-09T11:30:00Z");
    EXPECT_EQ(at("2025-03-08", 12, 0, 0), "2025-03-08T12:00:00Z");
    // From the change on, local time is UTC+1, so noon is 11:00Z.
    EXPECT_EQ(at("2025-03-10", 12, 0, 0), "2025-03-10T11:00:00Z");
}

TEST(LocalDate, ClockSetBackOverTheTimeTakesTheEarlierInstant) {
    ScopedTz tz(kNoonShift);
    // Noon comes twice on this day, at 11:00Z in daylight time and at 12:00Z in standard time.
    EXPECT_EQ(at("2025-11-02", 12, 0, 0), "2025-11-02T11:00:00Z");
    // The clock goes back on reaching 12:30, so 12:30 itself is shown only once, in standard time.
    EXPECT_EQ(at("2025-11-02", 12, 30, 0), "2025-11-02T12:30:00Z");
}

TEST(LocalDate, LocalDateOfAnInstantFollowsTheZone) {
    const auto instant = time_parse("2024-03-05T16:30:00Z").value();
    {
        ScopedTz tz("CST-8");
        // 16:30Z is 00:30 on the next day at UTC+8, but 11:30 on the same day at UTC-5.
        EXPECT_EQ(local_date_of(instant), (CalendarDate{2024, 3, 6}));
    }
    {
        ScopedTz tz("EST5");
        EXPECT_EQ(local_date_of(instant), (CalendarDate{2024, 3, 5}));
    }
}

}  // namespace
}  // namespace fennimar
