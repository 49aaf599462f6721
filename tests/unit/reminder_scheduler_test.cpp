// The reminder scheduler under a clock the test drives: when the next run falls (every weekday
// and hour, daylight-saving gaps and overlaps), start-up with its catch-up, the one-minute loop
// over whole weeks, disabled reminders, rescheduling, toasts and their failure.

#include <gtest/gtest.h>

#include <future>

#include "db/settings.h"
#include "reminders/settings.h"
#include "reminders/digest_repo.h"
#include "reminders/next_run.h"
#include "reminders/reminder_commands.h"
#include "support/reminder_rig.h"
#include "support/temp_dir.h"

namespace fennimar {
namespace {

using test::at;
using test::goal_row_add;
using test::ReminderRig;
using test::ScopedEnv;
using test::setting;
using test::setting_put;

// Local time for the test: a POSIX rule, so no zone database is involved.
class LocalZone {
  public:
    // The member sets TZ before the constructor body runs, so tzset reads the new rule. The
    // setting belongs to the whole process, so a test must create this before it computes any
    // local time.
    explicit LocalZone(const char* rule) : env_("TZ", std::string(rule)) { tzset(); }
    ~LocalZone() { tzset(); }

  private:
    ScopedEnv env_;
};

// POSIX counts the offset westwards, so -8 means eight hours ahead of UTC. There is no summer
// time, which lets tests add plain days and hours.
constexpr const char* kShanghai = "CST-8";
// One hour ahead of UTC, two in summer, which runs from the last Sunday of March (at 02:00, the
// default) to the last Sunday of October at 03:00 summer time.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Takes and returns UTC text so the tables below can be read directly; the weekday and hour are in
// the local zone set by the test.
std::string next_run(const char* now, std::uint32_t weekday, std::uint32_t hour) {
    return time_format(next_run_compute(at(now), weekday, hour));
}

TEST(NextRun, FromEveryWeekdayAndHourToMondayNine) {
    LocalZone zone(kShanghai);
    // Local Sunday 2026-03-01 00:00 is 2026-02-28T16:00:00Z; local Monday 09:00 is 01:00Z.
    const Instant sunday = at("2026-02-28T16:00:00Z");
    // Seven days by 24 hours by two minutes makes 336 starting points. Minute 59 shows that 08:59
    // still belongs to this Monday, and minute 0 that 09:00 already does not.
    for (int day = 0; day < 7; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            for (int minute : {0, 59}) {
                const Instant now = sunday + std::chrono::days{day} + std::chrono::hours{hour} +
                                    std::chrono::minutes{minute};
                // Days until the coming Monday; on Monday itself a week once 09:00 has come.
                int ahead = (1 - day + 7) % 7;
                // Sunday is day 0, so it gives 1 day ahead and Tuesday gives (1 - 2 + 7) % 7 = 6.
                // Only Monday gives 0, and from 09:00 on that would name a time not after now.
                if (ahead == 0 && hour >= 9) ahead = 7;
                const Instant want =
                    sunday + std::chrono::days{day + ahead} + std::chrono::hours{9};
                EXPECT_EQ(time_format(next_run_compute(now, 1, 9)), time_format(want))
                    << "day " << day << " " << hour << ":" << minute;
            }
        }
    }
}

TEST(NextRun, NamedCases) {
    LocalZone zone(kShanghai);
    // Weekdays count from 0 for Sunday. The times are UTC, eight hours behind local:
    // 2026-03-07T16:00:00Z is already Sunday 00:00, so a run on weekday 0 can carry Saturday's UTC
    // date.
    const struct {
        const char* now;
        std::uint32_t weekday, hour;
        const char* want;
    } cases[] = {
        // Tuesday 10:00 local: next Monday 09:00 local.
        {"2026-03-03T02:00:00Z", 1, 9, "2026-03-09T01:00:00Z"},
        // Monday 08:59: today.
        {"2026-03-02T00:59:00Z", 1, 9, "2026-03-02T01:00:00Z"},
        // Monday 09:00:00 exactly: a week later, not the same instant.
        {"2026-03-02T01:00:00Z", 1, 9, "2026-03-09T01:00:00Z"},
        {"2026-03-02T01:00:01Z", 1, 9, "2026-03-09T01:00:00Z"},
        // Saturday 23:00 and Sunday 00:00 at the ends of the week.
        {"2026-03-07T14:00:00Z", 6, 23, "2026-03-07T15:00:00Z"},
        {"2026-03-07T15:00:00Z", 6, 23, "2026-03-14T15:00:00Z"},
        {"2026-03-07T14:00:00Z", 0, 0, "2026-03-07T16:00:00Z"},
        // An hour past 23 counts as 23; a weekday past 6 never comes: a week from now.
        {"2026-03-03T02:00:00Z", 3, 99, "2026-03-04T15:00:00Z"},
        {"2026-03-03T02:00:00Z", 7, 9, "2026-03-10T02:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(next_run(c.now, c.weekday, c.hour), c.want) << c.now;
}

TEST(NextRun, AcrossDaylightSavingChanges) {
    LocalZone zone(kBerlin);
    // Local 09:00 is 08:00Z in winter and 07:00Z in summer, so taking the offset of the starting
    // moment would be an hour off across a change. The second start, 23:30Z on 28 March, is
    // already 00:30 on the Sunday whose 02:00 is missing. The last start is exactly the first
    // 02:00 in October, and the result has to be later than now, so it moves on a week.
    const struct {
        const char* now;
        std::uint32_t weekday, hour;
        const char* want;
    } cases[] = {
        // 29 March 2026, 02:00 does not exist (02:00 CET -> 03:00 CEST): that Sunday is skipped
        // for the next one, from the day before and from the day itself.
        {"2026-03-28T11:00:00Z", 0, 2, "2026-04-05T00:00:00Z"},
        {"2026-03-28T23:30:00Z", 0, 2, "2026-04-05T00:00:00Z"},
        // 03:00 that day exists (CEST), and 09:00 is 07:00Z.
        {"2026-03-28T11:00:00Z", 0, 3, "2026-03-29T01:00:00Z"},
        {"2026-03-28T11:00:00Z", 0, 9, "2026-03-29T07:00:00Z"},
        // Monday after the change: the offset of the target day counts, not of now.
        {"2026-03-27T09:00:00Z", 1, 9, "2026-03-30T07:00:00Z"},
        // 25 October 2026, 02:00 happens twice (CEST, then CET): the earlier one.
        {"2026-10-24T10:00:00Z", 0, 2, "2026-10-25T00:00:00Z"},
        // Between the two: the earlier has passed, so the following Sunday (CET).
        {"2026-10-25T00:30:00Z", 0, 2, "2026-11-01T01:00:00Z"},
        {"2026-10-25T00:00:00Z", 0, 2, "2026-11-01T01:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(next_run(c.now, c.weekday, c.hour), c.want) << c.now;
}

// A goal that every default scan reports: idle since the start of the year.
std::int64_t stale_goal(Connection& conn, std::string title = "读书") {
    // With no due date or pause set, the goal can be reported for idleness alone, so it adds one
    // item to each digest.
    return goal_row_add(conn, {.title = std::move(title),
                               .last_activity_at = "2025-06-01T00:00:00Z"});
}

std::vector<DigestWithItems> digests(ReminderRig& rig) {
    // The limit is far above what these tests create, so the list is complete. Newest digests come
    // first, which the tests that index it depend on.
    auto list = digest_repo_list_recent(rig.conn(), 1000);
    EXPECT_TRUE(list);
    return list ? *list : std::vector<DigestWithItems>{};
}

TEST(Scheduler, FirstStartStoresTheNextRunAndScansNothing) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-03T02:00:00Z"));  // Tuesday 10:00 local
    stale_goal(rig.conn());
    // A stop at the starting time keeps the run to start-up, with no later minutes played through.
    rig.clock.stop_after(rig.clock.now());
    // Waits for the scheduler's task to end, so the checks below don't read the database or the
    // recorders while it is still working.
    scheduler_start(rig.app).wait();
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-09T01:00:00Z");
    // No last scan time means that start-up only planned a run. With nothing stored there is no
    // missed run to catch up, even though a stale goal is waiting.
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), std::nullopt);
    EXPECT_TRUE(digests(rig).empty());
    // Start-up announces the unread count once even when it is 0, so the page and the tooltip
    // begin from a known number.
    EXPECT_EQ(rig.updates(), std::vector<std::int64_t>{0});
    EXPECT_EQ(rig.tooltips(), std::vector<std::int64_t>{0});
}

TEST(Scheduler, StartBeforeTheHourRunsAtTheTickOfTheHour) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-02T00:59:00Z"));  // Monday 08:59 local
    stale_goal(rig.conn());
    // Ten more one-minute ticks follow the run, so a run repeated within the same hour would show
    // up as a second digest.
    rig.clock.stop_after(at("2026-03-02T01:10:00Z"));
    scheduler_start(rig.app).wait();
    const auto list = digests(rig);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].digest.generated_at, "2026-03-02T01:00:00Z");
    EXPECT_EQ(list[0].digest.trigger_type, DigestTrigger::Scheduled);
    // The status becomes Shown because the toast went out; the failed-toast test below has the
    // other outcome.
    EXPECT_EQ(list[0].digest.status, DigestStatus::Shown);
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), "2026-03-02T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-09T01:00:00Z");
    ASSERT_EQ(rig.notifier.shown().size(), 1u);
    EXPECT_EQ(rig.notifier.shown()[0].title, "1 个目标需要你关注");
    // 2025-06-01 to 2026-03-02 is 274 days: 214 to the end of December, 59 for January and
    // February, and 1 more.
    EXPECT_EQ(rig.notifier.shown()[0].body, "读书 已 274 天无进展");
    // The 0 comes from start-up and the 1 from the digest made at 09:00; the quiet ticks announce
    // nothing.
    EXPECT_EQ(rig.updates(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(rig.tooltips(), (std::vector<std::int64_t>{0, 1}));
}

TEST(Scheduler, AMissedRunIsCaughtUpOnceAtStart) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-25T02:00:00Z"));  // Wednesday, three Mondays missed
    stale_goal(rig.conn());
    // The 9th, 16th and 23rd have gone by. The catch-up makes a single digest stamped with the
    // present time, and the next run is worked out from now, giving the 30th, and not by stepping
    // a week on from the stored date.
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-09T01:00:00Z");
    rig.clock.stop_after(rig.clock.now());
    scheduler_start(rig.app).wait();
    const auto list = digests(rig);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].digest.generated_at, "2026-03-25T02:00:00Z");
    EXPECT_EQ(list[0].digest.trigger_type, DigestTrigger::Scheduled);
    EXPECT_EQ(list[0].digest.status, DigestStatus::Shown);
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-30T01:00:00Z");
    EXPECT_EQ(rig.updates(), (std::vector<std::int64_t>{0, 1}));
}

TEST(Scheduler, TwoWeeksOfTicksMakeOneDigestEachMonday) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-03T02:00:00Z"));
    stale_goal(rig.conn());
    // Covers the Mondays 9 and 16 March. The goal stays idle and is reported again in the second
    // week, since an earlier digest doesn't silence it.
    rig.clock.stop_after(at("2026-03-17T02:00:00Z"));
    scheduler_start(rig.app).wait();
    const auto list = digests(rig);
    ASSERT_EQ(list.size(), 2u);
    // The later digest is at index 0 because the list runs from newest to oldest.
    EXPECT_EQ(list[0].digest.generated_at, "2026-03-16T01:00:00Z");
    EXPECT_EQ(list[1].digest.generated_at, "2026-03-09T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), "2026-03-16T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-23T01:00:00Z");
    EXPECT_EQ(rig.notifier.shown().size(), 2u);
}

TEST(Scheduler, DisabledTicksLeaveEverythingAsItWas) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-03T02:00:00Z"));
    stale_goal(rig.conn());
    setting_put(rig.conn(), config_key::kReminderEnabled, "0");
    // A time already past, so both the catch-up at start and each later tick would run if the
    // enabled setting were not checked.
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-02T01:00:00Z");  // already due
    rig.clock.stop_after(at("2026-03-12T00:00:00Z"));
    scheduler_start(rig.app).wait();
    EXPECT_TRUE(digests(rig).empty());
    // The overdue time is kept as it was: while disabled, neither start-up nor a tick moves it
    // forward.
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-02T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), std::nullopt);
}

TEST(Scheduler, RescheduleMovesTheNextRunWithoutScanning) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-04T06:00:00Z"));  // Wednesday 14:00 local
    stale_goal(rig.conn());
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-09T01:00:00Z");
    // Wednesday 10:00 has passed this week: next week's, and no scan now.
    setting_put(rig.conn(), config_key::kReminderWeekday, "3");
    setting_put(rig.conn(), config_key::kReminderHour, "10");
    // Works from the stored weekday and hour and the current clock, so the settings have to be
    // written before the call.
    scheduler_reschedule(rig.app);
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-11T02:00:00Z");
    // Also while disabled.
    setting_put(rig.conn(), config_key::kReminderEnabled, "0");
    setting_put(rig.conn(), config_key::kReminderHour, "23");
    scheduler_reschedule(rig.app);
    // Local 23:00 is 15:00Z, still ahead of 14:00 local on the same Wednesday, so the run moves to
    // today and not to next week.
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-04T15:00:00Z");
    EXPECT_TRUE(digests(rig).empty());
    // Rescheduling changes no digest, so it has no unread count to announce.
    EXPECT_TRUE(rig.events.recorded().empty());
}

TEST(Scheduler, AScanThatFindsNothingOnlyMovesTheTimesOn) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-09T01:00:00Z"));
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-09T01:00:00Z");
    // Calls one tick directly, with no start-up and no loop. The stored time equals now, and that
    // already counts as due.
    scheduler_tick(rig.app, rig.clock.now());
    EXPECT_TRUE(digests(rig).empty());
    EXPECT_TRUE(rig.notifier.shown().empty());
    EXPECT_TRUE(rig.events.recorded().empty());
    // The scan time is recorded even without findings: it tells when a scan ran, not when it last
    // made a digest.
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), "2026-03-09T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-16T01:00:00Z");
}

TEST(Scheduler, AFailedRunIsLoggedAndNotRetriedBeforeNextWeek) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-09T01:00:00Z"));
    stale_goal(rig.conn());
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-09T01:00:00Z");
    // Lets the scan succeed and makes only the storing of the digest fail, with a message that can
    // be recognised in the log.
    ASSERT_TRUE(rig.conn().execute_batch(
        "CREATE TRIGGER no_digest BEFORE INSERT ON digest BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // Capturing has to begin before the tick, because the failure is reported only on stderr; the
    // tick itself returns nothing to check.
    testing::internal::CaptureStderr();
    scheduler_tick(rig.app, rig.clock.now());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "提醒生成失败: 数据库错误: disk full\n");
    // The next run moves on despite the failure. If it stayed at 01:00:00Z it would still be due a
    // minute later, and each tick would fail and log again.
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-16T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), "2026-03-09T01:00:00Z");
    EXPECT_TRUE(rig.events.recorded().empty());
}

TEST(Scheduler, AFailedToastKeepsTheDigestForTheNextStart) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-09T01:00:00Z"));
    stale_goal(rig.conn(), "读书");
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-09T01:00:00Z");
    // From here showing a toast fails with this text, while storing the digest still works.
    rig.notifier.set_failure("org.freedesktop.DBus.Error.ServiceUnknown: no notification service");
    testing::internal::CaptureStderr();
    scheduler_tick(rig.app, rig.clock.now());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Toast 发送失败(将保留在收件箱): org.freedesktop.DBus.Error.ServiceUnknown: no "
              "notification service\n");
    auto list = digests(rig);
    ASSERT_EQ(list.size(), 1u);
    // Generated marks a digest that is stored but not yet shown, and this is how the next start
    // finds it. The unread count is announced all the same, since the digest is in the inbox.
    EXPECT_EQ(list[0].digest.status, DigestStatus::Generated);
    EXPECT_EQ(rig.updates(), std::vector<std::int64_t>{1});

    // The next start, a week later: the waiting digest is toasted before the catch-up run.
    rig.notifier.set_failure(std::nullopt);
    // A second idle goal makes the two digests differ: the waiting one holds 1 item, the new one
    // 2.
    stale_goal(rig.conn(), "跑步");
    // Two days past the stored run of 16 March, so this start has both a waiting digest to show
    // and a missed run to make up.
    rig.clock.set(at("2026-03-18T01:00:00Z"));
    rig.clock.stop_after(rig.clock.now());
    scheduler_start(rig.app).wait();
    list = digests(rig);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].digest.status, DigestStatus::Shown);
    EXPECT_EQ(list[1].digest.status, DigestStatus::Shown);
    // Two toasts, not three: the failed attempt isn't among those shown. The titles prove the
    // order, and that the waiting digest is shown with its stored items and not from a new scan.
    ASSERT_EQ(rig.notifier.shown().size(), 2u);
    EXPECT_EQ(rig.notifier.shown()[0].title, "1 个目标需要你关注");
    EXPECT_EQ(rig.notifier.shown()[1].title, "2 个目标需要你关注");
}

TEST(Scheduler, AWaitingDigestBeyondTheNewestFiftyIsStillToasted) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-09T01:00:00Z"));
    const auto g = stale_goal(rig.conn(), "旧目标");
    // Inserted directly, so it stays unshown, and dated a year before the others, so it comes last
    // in a newest-first list.
    auto old = digest_repo_insert(rig.conn(), at("2025-01-01T00:00:00Z"), DigestTrigger::Scheduled,
                                  {{"已 9 天无进展", g, ReminderReason::IdleTooLong}});
    ASSERT_TRUE(old);
    // Fifty newer digests, all dismissed, fill a list limited to the newest fifty. A start that
    // looked for waiting digests only there would miss the old one.
    for (int i = 0; i < 50; ++i) {
        auto d = digest_repo_insert(rig.conn(), at("2026-01-01T00:00:00Z"),
                                    DigestTrigger::Manual, {{"x", g, ReminderReason::IdleTooLong}});
        ASSERT_TRUE(d && digest_repo_set_status(rig.conn(), d->id, DigestStatus::Dismissed));
    }
    // Still a week ahead, so no catch-up run adds a toast of its own.
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-16T01:00:00Z");
    rig.clock.stop_after(rig.clock.now());
    scheduler_start(rig.app).wait();
    ASSERT_EQ(rig.notifier.shown().size(), 1u);
    // The text is the one stored with the digest; worked out again at this clock, the goal would
    // be idle for far more than 9 days.
    EXPECT_EQ(rig.notifier.shown()[0].body, "旧目标 已 9 天无进展");
    EXPECT_EQ((*digest_repo_get(rig.conn(), old->id))->status, DigestStatus::Shown);
}

TEST(Scheduler, ManualRunsLeaveTheScheduleAlone) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-04T06:00:00Z"));
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-09T01:00:00Z");
    auto none = scheduler_run_manual(rig.app);
    ASSERT_TRUE(none);
    // Finding nothing is a success without an id, not an error: the outer result holds a value and
    // the optional inside it is empty.
    EXPECT_FALSE(none->has_value());
    // Unlike a scheduled run that finds nothing, a manual one still announces the count.
    EXPECT_EQ(rig.updates(), std::vector<std::int64_t>{0});

    for (const char* title : {"甲", "乙", "丙", "丁", "戊"}) stale_goal(rig.conn(), title);
    auto made = scheduler_run_manual(rig.app);
    ASSERT_TRUE(made && made->has_value());
    // The first star opens the result and the second the optional, leaving the digest id.
    const auto d = digest_repo_get(rig.conn(), **made);
    EXPECT_EQ((*d)->trigger_type, DigestTrigger::Manual);
    EXPECT_EQ((*d)->status, DigestStatus::Shown);
    ASSERT_EQ(rig.notifier.shown().size(), 1u);
    EXPECT_EQ(rig.notifier.shown()[0].title, "5 个目标需要你关注");
    // The body names three goals and then gives the total of 5, not the 2 left over.
    EXPECT_EQ(rig.notifier.shown()[0].body,
              "甲 已 276 天无进展 · 乙 已 276 天无进展 · 丙 已 276 天无进展 · 等 5 项");
    EXPECT_EQ(rig.updates(), (std::vector<std::int64_t>{0, 1}));
    // A manual run neither uses up the coming Monday run nor counts as the last scan.
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-09T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), std::nullopt);
}

// The run scans and toasts on the scheduler's thread while the page saves new settings on
// another: the new day and hour are what the run leaves behind, not the schedule it began with.
TEST(Scheduler, SettingsSavedDuringARunKeepTheirSchedule) {
    LocalZone zone(kShanghai);
    ReminderRig rig(at("2026-03-09T01:00:00Z"));  // Monday 09:00 local: due
    stale_goal(rig.conn());
    setting_put(rig.conn(), config_key::kNextRunAt, "2026-03-09T01:00:00Z");
    // Two signals fix the order of the threads: toasting says that the run has reached its toast,
    // saved lets it continue.
    std::promise<void> toasting, saved;
    // A shared future can be copied into the hook below, which a plain one can't.
    auto saved_future = saved.get_future().share();
    rig.notifier.set_during_show([&toasting, saved_future] {
        // A promise can be fulfilled only once, so a second toast in this test would throw here.
        toasting.set_value();
        saved_future.wait();
    });
    TaskHandle run = rig.tasks.spawn("tick", [&rig](std::stop_token) {
        scheduler_tick(rig.app, rig.clock.now());
    });
    // Holds the save back until the run is well under way; otherwise the settings could change
    // before the run began and the test would prove nothing.
    toasting.get_future().wait();
    // Wednesday 10:00 local.
    const auto set = reminder_settings_set(rig.app, ReminderSettings{true, 3, 10, 14, 7, 30});
    saved.set_value();
    run.wait();
    // Checked only after the run has been released and has ended, because returning earlier would
    // leave its thread waiting for the saved signal.
    ASSERT_TRUE(set);
    // The old settings would give Monday 16 March. The run must not write that over the Wednesday
    // saved in the middle of it.
    EXPECT_EQ(setting(rig.conn(), config_key::kNextRunAt), "2026-03-11T02:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kLastScanAt), "2026-03-09T01:00:00Z");
    EXPECT_EQ(setting(rig.conn(), config_key::kReminderWeekday), "3");
    EXPECT_EQ(rig.notifier.shown().size(), 1u);
}

TEST(ToastLines, FirstThreeThenTheTotal) {
    // Builds n items titled G1 to Gn with the same detail, so each expected line shows which item
    // it came from.
    auto items = [](int n) {
        std::vector<DigestItem> v;
        for (int i = 1; i <= n; ++i) {
            DigestItem item;
            item.detail = "d";
            item.goal_title = "G" + std::to_string(i);
            v.push_back(item);
        }
        return v;
    };
    EXPECT_EQ(digest_toast_lines(items(1), 3), std::vector<std::string>{"G1 d"});
    // Exactly at the limit there is no closing line; it appears from the fourth item on and counts
    // all of them.
    EXPECT_EQ(digest_toast_lines(items(3), 3), (std::vector<std::string>{"G1 d", "G2 d", "G3 d"}));
    EXPECT_EQ(digest_toast_lines(items(4), 3),
              (std::vector<std::string>{"G1 d", "G2 d", "G3 d", "等 4 项"}));
}

}  // namespace
}  // namespace fennimar
