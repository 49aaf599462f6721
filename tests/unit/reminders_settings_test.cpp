/*
 * Checks how reminder settings are read from their stored texts, with a new test database for each
 * test. A test takes the database lock once and keeps the guard, because the connection comes from
 * it. Texts go in raw through config_write and come back through reminder_schedule_get or
 * config_get_i64, so the rules checked are the readers': an unusable text gives the default, not
 * an error.
 */
#include "reminders/settings.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/test_db.h"

namespace fennimar {
namespace {

namespace key = config_key;

TEST(ReminderSettingsStore, FreshDatabaseGivesTheDefaults) {
    test::TestDb t;
    auto g = t.lock();
    auto s = reminder_schedule_get(g.conn()).value();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.weekday, 1u);
    EXPECT_EQ(s.hour, 9u);
    // The caller passes the default in, so these lines check the constants as well as the reading
    // of a key with no row.
    EXPECT_EQ(config_get_i64(g.conn(), key::kIdleDays, kIdleDaysDefault).value(), 14);
    EXPECT_EQ(config_get_i64(g.conn(), key::kDueSoonDays, kDueSoonDaysDefault).value(), 7);
    EXPECT_EQ(config_get_i64(g.conn(), key::kPausedDays, kPausedDaysDefault).value(), 30);
}

TEST(ReminderSettingsStore, ReadersApplyTheirRules) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    // 4294967296 is 2^32 and would become 0, a valid weekday, if cut to 32 bits; the expected 1
    // shows that the range is checked on the full number. The largest 64-bit value is kept, and
    // one more falls back to 14.
    struct Case {
        std::string_view key;
        const char* stored;
        std::int64_t expected;
    } cases[] = {
        // reminder_weekday: default 1, at most 6; "+" allowed, nothing else around the digits.
        {key::kReminderWeekday, "6", 6},
        {key::kReminderWeekday, "0", 0},
        {key::kReminderWeekday, "+3", 3},
        {key::kReminderWeekday, "7", 1},
        {key::kReminderWeekday, "-1", 1},
        {key::kReminderWeekday, "3.0", 1},
        {key::kReminderWeekday, " 3", 1},
        {key::kReminderWeekday, "3 ", 1},
        {key::kReminderWeekday, "", 1},
        {key::kReminderWeekday, "+", 1},
        {key::kReminderWeekday, "4294967296", 1},
        // reminder_hour: default 9, at most 23.
        {key::kReminderHour, "23", 23},
        {key::kReminderHour, "24", 9},
        {key::kReminderHour, "007", 7},
        // idle_days and its sisters: at least 1, else the default.
        {key::kIdleDays, "0", 14},
        {key::kIdleDays, "-5", 14},
        {key::kIdleDays, "abc", 14},
        {key::kIdleDays, "+21", 21},
        {key::kIdleDays, "+-3", 14},
        {key::kIdleDays, "9223372036854775807", 9223372036854775807},
        {key::kIdleDays, "9223372036854775808", 14},
        {key::kDueSoonDays, "1", 1},
        {key::kPausedDays, "", 30},
    };
    // All cases share one database, so the unusable weekday stored last is still there when the
    // hour is read, and must not fail the whole schedule.
    for (const auto& k : cases) {
        ASSERT_TRUE(config_write(c, k.key, k.stored));
        // The last branch reads the hour, so a case for a new key needs its own branch.
        std::int64_t got;
        if (k.key == key::kIdleDays) {
            got = config_get_i64(c, k.key, kIdleDaysDefault).value();
        } else if (k.key == key::kDueSoonDays) {
            got = config_get_i64(c, k.key, kDueSoonDaysDefault).value();
        } else if (k.key == key::kPausedDays) {
            got = config_get_i64(c, k.key, kPausedDaysDefault).value();
        } else if (k.key == key::kReminderWeekday) {
            got = reminder_schedule_get(c).value().weekday;
        } else {
            got = reminder_schedule_get(c).value().hour;
        }
        EXPECT_EQ(got, k.expected) << k.key << " = \"" << k.stored << "\"";
    }
}

TEST(ReminderSettingsStore, OnlyZeroTurnsRemindersOff) {
    test::TestDb t;
    auto g = t.lock();
    // The text has to be exactly "0" to turn reminders off; "00" and " 0" are not read as numbers.
    for (const char* v : {"false", "", "00", " 0", "1"}) {
        ASSERT_TRUE(config_write(g.conn(), key::kReminderEnabled, v));
        EXPECT_TRUE(reminder_schedule_get(g.conn()).value().enabled) << v;
    }
    ASSERT_TRUE(config_write(g.conn(), key::kReminderEnabled, "0"));
    EXPECT_FALSE(reminder_schedule_get(g.conn()).value().enabled);
}

}  // namespace
}  // namespace fennimar
