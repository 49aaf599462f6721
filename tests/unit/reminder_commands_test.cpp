// The reminder and inbox commands called as the pages call them.

#include <gtest/gtest.h>

#include "db/settings.h"
#include "reminders/settings.h"
#include "reminders/digest_repo.h"
#include "support/command_harness.h"
#include "support/reminder_rig.h"
#include "support/temp_dir.h"

namespace fennimar {
namespace {

using test::at;
using test::goal_row_add;
using test::setting;
using test::setting_put;

// Calls the commands by name with JSON payloads through the harness. The clock stands at 06:00 UTC
// on 4 March 2026, and the expected run times are worked out from that.
class ReminderCommands : public ::testing::Test {
  protected:
    ReminderCommands() { h_.reminder_clock().set(at("2026-03-04T06:00:00Z")); }  // a Wednesday
    Connection& conn() { return conn_; }
    // Payloads of the reminders-updated events in the order they were sent; each payload is the
    // unread count at that time.
    std::vector<Json> updates() {
        std::vector<Json> out;
        for (const auto& e : h_.events().recorded())
            if (e.event == "reminders-updated") out.push_back(e.payload);
        return out;
    }
    // Stores a digest with one item directly in the table, so no event or tooltip is recorded for
    // it. `when` becomes both its generation and its creation time.
    Digest digest(const char* when, std::int64_t goal) {
        auto d = digest_repo_insert(conn(), at(when), DigestTrigger::Scheduled,
                                    {{"已 20 天无进展", goal, ReminderReason::IdleTooLong}});
        EXPECT_TRUE(d);
        return *d;
    }

    test::CommandHarness h_;
    // Initialised from h_, so it has to be declared after it.
    Connection& conn_ = h_.db().lock()->conn();
};

// Payload members are in camel case, while the answers of reminder_settings_get use snake case.
const char* kSettings =
    R"({"enabled":true,"weekday":3,"hour":18,"idleDays":10,"dueSoonDays":2,"pausedDays":60})";

TEST_F(ReminderCommands, SettingsDefaultsRoundTripAndReschedule) {
    auto got = h_.call("reminder_settings_get");
    ASSERT_TRUE(got.ok) << got.value;
    EXPECT_EQ(json_dump(got.value),
              R"({"enabled":true,"weekday":1,"hour":9,"idle_days":14,"due_soon_days":7,"paused_days":30})");

    // The hour is a local one; with UTC0 the expected times can be read directly as UTC.
    test::ScopedEnv tz("TZ", std::string("UTC0"));
    auto set = h_.call("reminder_settings_set", kSettings);
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_TRUE(set.value.is_null());
    EXPECT_EQ(json_dump(h_.call("reminder_settings_get").value),
              R"({"enabled":true,"weekday":3,"hour":18,"idle_days":10,"due_soon_days":2,"paused_days":60})");
    // Weekdays count from Sunday as 0, so 3 is Wednesday, the clock's own day. 18:00 is still
    // ahead of 06:00, so the run falls on the same day.
    EXPECT_EQ(setting(conn(), config_key::kNextRunAt), "2026-03-04T18:00:00Z");

    // Off still reschedules, and a time already past this week goes to the next; no scan.
    goal_row_add(conn(), {.last_activity_at = "2025-01-01T00:00:00Z"});
    ASSERT_TRUE(h_.call("reminder_settings_set",
                        R"({"enabled":false,"weekday":3,"hour":5,"idleDays":1,"dueSoonDays":1,"pausedDays":1})")
                    .ok);
    EXPECT_EQ(setting(conn(), config_key::kReminderEnabled), "0");
    // 05:00 passed an hour before the clock's 06:00, so the run moves from 4 March to 11 March.
    EXPECT_EQ(setting(conn(), config_key::kNextRunAt), "2026-03-11T05:00:00Z");
    // The goal has been idle for over a year and the threshold is one day, so a scan on saving
    // would have had something to show.
    EXPECT_TRUE(h_.notifier().shown().empty());
    EXPECT_TRUE(h_.events().recorded().empty());
}

TEST_F(ReminderCommands, SettingsRefusalsComeBeforeAnyWrite) {
    // The first payload breaks the weekday, hour and threshold rules together and gets the weekday
    // message; the second breaks only the hour rule. Zero and negative thresholds are refused
    // alike.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"enabled":true,"weekday":7,"hour":24,"idleDays":0,"dueSoonDays":1,"pausedDays":1})",
         "星期取值应为 0(周日)到 6(周六)"},
        {R"({"enabled":true,"weekday":6,"hour":24,"idleDays":1,"dueSoonDays":1,"pausedDays":1})",
         "小时取值应为 0 到 23"},
        {R"({"enabled":true,"weekday":0,"hour":23,"idleDays":0,"dueSoonDays":1,"pausedDays":1})",
         "阈值天数必须为正整数"},
        {R"({"enabled":true,"weekday":0,"hour":23,"idleDays":1,"dueSoonDays":1,"pausedDays":-5})",
         "阈值天数必须为正整数"},
    };
    for (const auto& [payload, text] : cases) {
        auto a = h_.call("reminder_settings_set", payload);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, text) << payload;
    }
    // The table is still without rows for these keys, so the defaults answered by
    // reminder_settings_get are not stored ones.
    EXPECT_EQ(setting(conn(), config_key::kReminderWeekday), std::nullopt);
    EXPECT_EQ(setting(conn(), config_key::kNextRunAt), std::nullopt);
    // The outermost accepted values: Sunday as 0, hour 23 and thresholds of one day.
    EXPECT_TRUE(h_.call("reminder_settings_set",
                        R"({"enabled":true,"weekday":0,"hour":23,"idleDays":1,"dueSoonDays":1,"pausedDays":1})")
                    .ok);
}

// A failed write keeps the earlier settings whole: the six values go in one transaction.
TEST_F(ReminderCommands, AFailedSaveKeepsTheOldSettingsWhole) {
    // This save creates the rows, so the next one has to update them, which is what the trigger
    // below watches for.
    ASSERT_TRUE(h_.call("reminder_settings_set", kSettings).ok);
    const auto next = setting(conn(), config_key::kNextRunAt);
    // Only the paused_days write is aborted. Without a common transaction, values written before
    // it would remain and show in the answer below.
    ASSERT_TRUE(conn().execute_batch(
        "CREATE TRIGGER no_paused BEFORE UPDATE ON app_config WHEN NEW.key = 'paused_days' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    auto a = h_.call("reminder_settings_set",
                     R"({"enabled":false,"weekday":1,"hour":9,"idleDays":3,"dueSoonDays":3,"pausedDays":3})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "数据库错误: disk full");
    EXPECT_EQ(json_dump(h_.call("reminder_settings_get").value),
              R"({"enabled":true,"weekday":3,"hour":18,"idle_days":10,"due_soon_days":2,"paused_days":60})");
    // The next run keeps its time too, so a failed save does not reschedule.
    EXPECT_EQ(setting(conn(), config_key::kNextRunAt), next);
}

TEST_F(ReminderCommands, RunNowAnswersWhetherADigestWasMade) {
    auto none = h_.call("reminder_run_now");
    ASSERT_TRUE(none.ok) << none.value;
    EXPECT_EQ(none.value, false);
    // The unread count is announced even when no digest was made.
    EXPECT_EQ(updates(), std::vector<Json>{0});

    // Idle since January 2025, far beyond the default threshold of 14 days.
    goal_row_add(conn(), {.title = "读书", .last_activity_at = "2025-01-01T00:00:00Z"});
    auto made = h_.call("reminder_run_now");
    ASSERT_TRUE(made.ok) << made.value;
    EXPECT_EQ(made.value, true);
    EXPECT_EQ(updates(), (std::vector<Json>{0, 1}));
    // The tooltip receives the same counts as the pages, in the same order.
    EXPECT_EQ(h_.tooltips(), (std::vector<std::int64_t>{0, 1}));
    ASSERT_EQ(h_.notifier().shown().size(), 1u);
    auto list = h_.call("digest_list");
    ASSERT_TRUE(list.ok);
    EXPECT_EQ(list.value[0]["trigger_type"], "manual");
    EXPECT_EQ(list.value[0]["status"], "shown");
    EXPECT_EQ(list.value[0]["items"][0]["goal_title"], "读书");

    // A failing scan answers its text and announces nothing.
    ASSERT_TRUE(conn().execute_batch(
        "CREATE TRIGGER no_digest BEFORE INSERT ON digest BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // The goal is still idle, so this run tries to insert a digest again and meets the trigger.
    auto failed = h_.call("reminder_run_now");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "数据库错误: disk full");
    EXPECT_EQ(updates().size(), 2u);
}

TEST_F(ReminderCommands, InboxListsDismissesAndCounts) {
    const auto g = goal_row_add(conn(), {.title = "读书"});
    const Digest older = digest("2026-03-02T01:00:00Z", g);
    const Digest newer = digest("2026-03-09T01:00:00Z", g);
    // One digest is now shown and the other still generated; both count as unread, hence 2 below.
    ASSERT_TRUE(digest_repo_set_status(conn(), newer.id, DigestStatus::Shown));
    EXPECT_EQ(h_.call("reminder_unread_count").value, 2);
    EXPECT_EQ(h_.call("sidebar_state").value["unread"], 2);

    auto list = h_.call("digest_list");
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.value.size(), 2u);
    // The digest generated later comes first, although it was also stored second.
    EXPECT_EQ(list.value[0]["id"], newer.id);
    EXPECT_EQ(json_dump(list.value[1]),
              R"({"id":1,"generated_at":"2026-03-02T01:00:00Z","trigger_type":"scheduled","status":"generated","item_count":1,"created_at":"2026-03-02T01:00:00Z","items":[{"id":1,"digest_id":1,"goal_id":1,"reason":"idle_too_long","detail":"已 20 天无进展","goal_title":"读书","created_at":"2026-03-02T01:00:00Z"}]})");

    auto one = h_.call("digest_dismiss", R"({"id":)" + std::to_string(older.id) + "}");
    ASSERT_TRUE(one.ok);
    EXPECT_TRUE(one.value.is_null());
    EXPECT_EQ(updates(), std::vector<Json>{1});
    // No such digest: no error, and the count is announced again.
    EXPECT_TRUE(h_.call("digest_dismiss", R"({"id":999})").ok);
    EXPECT_EQ(updates(), (std::vector<Json>{1, 1}));
    // The second call finds nothing left to dismiss, yet it succeeds and announces 0 once more.
    EXPECT_TRUE(h_.call("digest_dismiss_all").ok);
    EXPECT_TRUE(h_.call("digest_dismiss_all").ok);
    EXPECT_EQ(updates(), (std::vector<Json>{1, 1, 0, 0}));
    EXPECT_EQ(h_.tooltips(), (std::vector<std::int64_t>{1, 1, 0, 0}));
    EXPECT_EQ(h_.call("reminder_unread_count").value, 0);
    // Dismissed digests stay in the list and only leave the unread count.
    EXPECT_EQ(h_.call("digest_list").value[0]["status"], "dismissed");

    // An id given as text is refused before anything is announced, so the number of updates stays
    // at four.
    auto bad = h_.call("digest_dismiss", R"({"id":"1"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(updates().size(), 4u);
}

}  // namespace
}  // namespace fennimar
