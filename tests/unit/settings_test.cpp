/*
 * Checks the key and value functions over app_config and the close-to-tray flag read through them.
 * The config functions use a connection from a guard the caller holds, while close_to_tray_enabled
 * takes the database and locks it itself. The tests therefore let their guard go at the end of an
 * inner block before they call it.
 */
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
        // A missing row is a successful read without a value, not an error.
        EXPECT_EQ(config_get(g.conn(), key::kCloseToTray).value(), std::nullopt);
    }
    EXPECT_EQ(close_to_tray_enabled(t.db()), true);
}

TEST(Settings, OnlyZeroTurnsFlagsOff) {
    test::TestDb t;
    for (const char* v : {"false", "", "00", " 0", "1"}) {
        {
            auto g = t.lock();
            ASSERT_TRUE(config_write(g.conn(), key::kCloseToTray, v));
            EXPECT_TRUE(config_get_flag(g.conn(), key::kCloseToTray).value()) << v;
        }
        EXPECT_EQ(close_to_tray_enabled(t.db()), true) << v;
    }
    {
        auto g = t.lock();
        ASSERT_TRUE(config_write(g.conn(), key::kCloseToTray, "0"));
        EXPECT_FALSE(config_get_flag(g.conn(), key::kCloseToTray).value());
    }
    EXPECT_EQ(close_to_tray_enabled(t.db()), false);
}

TEST(Settings, UpsertReplacesAndDeleteRemoves) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    constexpr std::string_view kKey = "report_style";
    ASSERT_TRUE(config_write(c, kKey, "简洁"));
    ASSERT_TRUE(config_write(c, kKey, "详细"));
    EXPECT_EQ(config_get(c, kKey).value(), "详细");
    {
        auto st = c.prepare("SELECT count(*) FROM app_config").value();
        ASSERT_TRUE(st.step().value());
        // One row after two writes shows that the second replaced the first, and that a fresh
        // database stores no defaults as rows.
        EXPECT_EQ(st.column_i64(0).value(), 1);
    }
    ASSERT_TRUE(config_delete(c, kKey));
    EXPECT_EQ(config_get(c, kKey).value(), std::nullopt);

    // Without the table each later statement fails in SQLite, so the error path can be checked.
    ASSERT_TRUE(c.execute_batch("DROP TABLE app_config"));
    auto failed = config_write(c, kKey, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DbErrorKind::Sqlite);
    EXPECT_EQ(failed.error().text, "no such table: app_config");
    EXPECT_FALSE(config_get_u32(c, "reminder_hour", 9, 23)) << "a failed read is not a default";
    EXPECT_FALSE(config_get_i64(c, "idle_days", 14)) << "a failed read is not a default";
}

TEST(Settings, CloseToTrayFailsWithoutTextWhenDbIsPoisoned) {
    test::TestDb t;
    try {
        auto g = t.db().lock();
        // The exception leaves the block while the guard is held, which poisons the lock; the flag
        // then has no value, neither on nor off.
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(close_to_tray_enabled(t.db()), std::nullopt);
}

}  // namespace
}  // namespace fennimar
