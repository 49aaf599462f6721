#include "db/settings.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/test_db.h"

namespace fennimar {
namespace {

namespace key = config_key;

TEST(Settings, FreshDatabaseGivesTheDefaults) {
    test::TestDb t;
    {
        auto g = t.lock();
        auto s = reminder_schedule_get(g.conn()).value();
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.weekday, 1u);
        EXPECT_EQ(s.hour, 9u);
        EXPECT_EQ(config_get_i64(g.conn(), key::kIdleDays, kIdleDaysDefault).value(), 14);
        EXPECT_EQ(config_get_i64(g.conn(), key::kDueSoonDays, kDueSoonDaysDefault).value(), 7);
        EXPECT_EQ(config_get_i64(g.conn(), key::kPausedDays, kPausedDaysDefault).value(), 30);
        EXPECT_TRUE(pin_goals_get(g.conn()).value().empty());
        EXPECT_EQ(config_get(g.conn(), key::kReportStyle).value(), std::nullopt);
    }
    EXPECT_EQ(close_to_tray_enabled(t.db()), true);
}

TEST(Settings, ReadersApplyTheirRules) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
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
    for (const auto& k : cases) {
        ASSERT_TRUE(config_write(c, k.key, k.stored));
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

TEST(Settings, OnlyZeroTurnsFlagsOff) {
    test::TestDb t;
    for (const char* v : {"false", "", "00", " 0", "1"}) {
        {
            auto g = t.lock();
            ASSERT_TRUE(config_write(g.conn(), key::kReminderEnabled, v));
            ASSERT_TRUE(config_write(g.conn(), key::kCloseToTray, v));
            EXPECT_TRUE(reminder_schedule_get(g.conn()).value().enabled) << v;
        }
        EXPECT_EQ(close_to_tray_enabled(t.db()), true) << v;
    }
    {
        auto g = t.lock();
        ASSERT_TRUE(config_write(g.conn(), key::kReminderEnabled, "0"));
        ASSERT_TRUE(config_write(g.conn(), key::kCloseToTray, "0"));
        EXPECT_FALSE(reminder_schedule_get(g.conn()).value().enabled);
    }
    EXPECT_EQ(close_to_tray_enabled(t.db()), false);
}

TEST(Settings, PinnedGoalList) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    struct Case {
        const char* stored;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"3, 5,,x,7", {3, 5, 7}},
        {"5,5", {5, 5}},
        {"\u30009\u3000,\t-2\n,+4", {9, -2, 4}},
        {"", {}},
        {",", {}},
        {"1 2", {}},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(config_write(c, key::kPinGoals, k.stored));
        EXPECT_EQ(pin_goals_get(c).value(), k.ids) << k.stored;
    }
    std::vector<std::int64_t> ids{12, 7};
    ASSERT_TRUE(pin_goals_set(c, ids));
    EXPECT_EQ(config_get(c, key::kPinGoals).value(), "12,7");
    ASSERT_TRUE(pin_goals_set(c, {}));
    EXPECT_EQ(config_get(c, key::kPinGoals).value(), "");
}

TEST(Settings, UpsertReplacesAndDeleteRemoves) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    ASSERT_TRUE(config_upsert(c, key::kReportStyle, "简洁"));
    ASSERT_TRUE(config_upsert(c, key::kReportStyle, "详细"));
    EXPECT_EQ(config_get(c, key::kReportStyle).value(), "详细");
    {
        auto st = c.prepare("SELECT count(*) FROM app_config").value();
        ASSERT_TRUE(st.step().value());
        EXPECT_EQ(st.column_i64(0).value(), 1);
    }
    ASSERT_TRUE(config_delete(c, key::kReportStyle));
    EXPECT_EQ(config_get(c, key::kReportStyle).value(), std::nullopt);

    ASSERT_TRUE(c.execute_batch("DROP TABLE app_config"));
    auto failed = config_upsert(c, key::kReportStyle, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "数据库错误: no such table: app_config");
    EXPECT_FALSE(config_get_u32(c, key::kReminderHour, 9, 23)) << "a failed read is not a default";
}

TEST(Settings, CloseToTrayFailsWithoutTextWhenDbIsPoisoned) {
    test::TestDb t;
    try {
        auto g = t.db().lock();
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(close_to_tray_enabled(t.db()), std::nullopt);
}

}  // namespace
}  // namespace fennimar
