// The reminder scan over a real database: each reason's boundary at the same second, the
// detail texts, which goals are never reported, and thresholds beyond any date.

#include <gtest/gtest.h>

#include <limits>

#include "reminders/scan.h"
#include "support/reminder_rig.h"

namespace fennimar {
namespace {

using test::at;
using test::goal_row_add;
using test::GoalRow;

// Noon, not midnight, so a day here means 24 elapsed hours and not a change of date:
// 2026-03-11T11:00:00Z is tomorrow by the calendar, but 23 hours away and still reported as due
// today.
constexpr const char* kNow = "2026-03-10T12:00:00Z";
// As a number of days this overflows 64 bits as soon as it is multiplied into seconds, which is
// what the threshold test relies on.
const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// What a test compares: the goal, why it was reported and the text shown for it. The defaulted
// equality lets whole vectors be checked at once, so an extra, missing or misplaced finding fails
// too.
struct Finding {
    std::int64_t goal_id;
    ReminderReason reason;
    std::string detail;
    friend bool operator==(const Finding&, const Finding&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Finding; without it a failed comparison would print raw bytes.
void PrintTo(const Finding& f, std::ostream* os) {
    *os << f.goal_id << " " << to_text(f.reason) << " " << f.detail;
}

// Gives each test its own database and runs the scan the way a digest does: reminder_scan picks
// the goals, then digest_items_build words them, both at kNow.
class ReminderScan : public ::testing::Test {
  protected:
    std::vector<Finding> scan(ReminderThresholds t = {}) {
        auto found = reminder_scan(conn_, at(kNow), t);
        EXPECT_TRUE(found) << (found ? "" : found.error().text);
        std::vector<Finding> out;
        // The failed expectation above has already marked the test as failed, so the empty result
        // can't pass for a scan that found nothing.
        if (!found) return out;
        const auto drafts = digest_items_build(*found, at(kNow));
        for (const auto& d : drafts) out.push_back({d.goal_id, d.reason, d.detail});
        return out;
    }

    // Has to stay declared before conn_: members are initialised in declaration order, and conn_
    // refers to a connection owned by this database.
    test::TestDb tdb_;
    Connection& conn_ = tdb_.lock().conn();
};

// One goal at a time, each at or one second past a boundary (default thresholds 14, 7, 30).
TEST_F(ReminderScan, BoundariesAtTheSameSecond) {
    // The expected findings leave out the goal id, since it is known only once the row has been
    // inserted.
    struct Case {
        const char* name;
        GoalRow row;
        std::vector<std::pair<ReminderReason, std::string>> want;
    };
    // Twelve hours before kNow, far inside the 14 idle days, so a row with this activity can be
    // reported only for its due date or its pause.
    const std::string recent = "2026-03-10T00:00:00Z";
    using R = ReminderReason;
    // Idle and paused need strictly more than the threshold: 14 days back is 2026-02-24T12:00:00Z,
    // which passes, while 11:59:59 is reported. Due soon takes in now itself but not the far end,
    // 2026-03-17T12:00:00Z; a second before now is overdue instead. Day counts drop the fraction,
    // so 30 hours gives 1 and 5 hours late gives 0. One goal can have two findings, as the last
    // two rows show.
    const Case cases[] = {
        {"idle exactly 14 days", {.last_activity_at = "2026-02-24T12:00:00Z"}, {}},
        {"idle 14 days and a second",
         {.last_activity_at = "2026-02-24T11:59:59Z"},
         {{R::IdleTooLong, "已 14 天无进展"}}},
        {"due now", {.last_activity_at = recent, .due_date = kNow}, {{R::DueSoon, "今天截止"}}},
        {"due in 23 hours",
         {.last_activity_at = recent, .due_date = "2026-03-11T11:00:00Z"},
         {{R::DueSoon, "今天截止"}}},
        {"due in exactly one day",
         {.last_activity_at = recent, .due_date = "2026-03-11T12:00:00Z"},
         {{R::DueSoon, "1 天后截止"}}},
        {"due in 30 hours",
         {.last_activity_at = recent, .due_date = "2026-03-11T18:00:00Z"},
         {{R::DueSoon, "1 天后截止"}}},
        {"due a second inside 7 days",
         {.last_activity_at = recent, .due_date = "2026-03-17T11:59:59Z"},
         {{R::DueSoon, "6 天后截止"}}},
        {"due in exactly 7 days", {.last_activity_at = recent, .due_date = "2026-03-17T12:00:00Z"}, {}},
        {"overdue by a second",
         {.last_activity_at = recent, .due_date = "2026-03-10T11:59:59Z"},
         {{R::Overdue, "已逾期 0 天"}}},
        {"overdue by 5 hours",
         {.last_activity_at = recent, .due_date = "2026-03-10T07:00:00Z"},
         {{R::Overdue, "已逾期 0 天"}}},
        {"overdue by 2 days",
         {.last_activity_at = recent, .due_date = "2026-03-08T12:00:00Z"},
         {{R::Overdue, "已逾期 2 天"}}},
        {"paused exactly 30 days",
         {.status = "paused", .last_activity_at = recent, .paused_at = "2026-02-08T12:00:00Z"},
         {}},
        {"paused 30 days and a second",
         {.status = "paused", .last_activity_at = recent, .paused_at = "2026-02-08T11:59:59Z"},
         {{R::PausedTooLong, "已挂起 30 天"}}},
        {"idle 20 days and overdue",
         {.last_activity_at = "2026-02-18T12:00:00Z", .due_date = "2026-03-01T12:00:00Z"},
         {{R::IdleTooLong, "已 20 天无进展"}, {R::Overdue, "已逾期 9 天"}}},
        {"idle and due soon",
         {.last_activity_at = "2026-01-01T00:00:00Z", .due_date = "2026-03-12T12:00:00Z"},
         {{R::IdleTooLong, "已 68 天无进展"}, {R::DueSoon, "2 天后截止"}}},
    };
    for (const Case& c : cases) {
        // The scan reads the whole table, so a row left from the case before would show up in this
        // one's findings.
        ASSERT_TRUE(conn_.execute_batch("DELETE FROM goal"));
        const auto id = goal_row_add(conn_, c.row);
        std::vector<Finding> want;
        for (const auto& [reason, detail] : c.want) want.push_back({id, reason, detail});
        EXPECT_EQ(scan(), want) << c.name;
    }
}

TEST_F(ReminderScan, OnlyLiveTopLevelGoalsOfTheirStatus) {
    // 433 days before kNow, past each default threshold, so a row below that stays out does so
    // because of its status, parent, deletion or missing pause time and not its dates.
    const std::string old = "2025-01-01T00:00:00Z";
    // Its own activity is recent, so it adds no finding and serves only as the parent of the two
    // sub-goals.
    const auto parent = goal_row_add(conn_, {.title = "父", .last_activity_at = "2026-03-10T00:00:00Z"});
    // Never reported: sub-goals, deleted goals, completed and archived goals, a paused goal
    // without its pause time.
    goal_row_add(conn_, {.last_activity_at = old, .due_date = old, .parent_id = parent});
    // Active and paused goals are told apart by status, so the sub-goal and deleted rules are each
    // tried with both kinds.
    goal_row_add(conn_, {.status = "paused", .last_activity_at = old, .paused_at = old,
                         .parent_id = parent});
    goal_row_add(conn_, {.last_activity_at = old, .due_date = old, .deleted_at = old});
    goal_row_add(conn_, {.status = "paused", .last_activity_at = old, .paused_at = old,
                         .deleted_at = old});
    goal_row_add(conn_, {.status = "completed", .last_activity_at = old, .due_date = old});
    goal_row_add(conn_, {.status = "archived", .last_activity_at = old, .due_date = old});
    // The old activity time must not stand in for the missing pause time.
    goal_row_add(conn_, {.status = "paused", .last_activity_at = old});
    // Checked before the reportable goal is added, so one comparison covers all the excluded rows.
    EXPECT_EQ(scan(), std::vector<Finding>{});

    // A paused goal counts only as paused too long, however idle or overdue.
    const auto paused = goal_row_add(
        conn_, {.status = "paused", .last_activity_at = old, .due_date = old, .paused_at = old});
    // Exactly one finding, although the same dates on an active goal would also make it idle and
    // overdue. From 2025-01-01 to 2026-03-10 is 365 + 68 = 433 days.
    EXPECT_EQ(scan(), (std::vector<Finding>{{paused, ReminderReason::PausedTooLong, "已挂起 433 天"}}));
}

TEST_F(ReminderScan, GroupsInReasonOrderEachInItsQueryOrder) {
    using R = ReminderReason;
    // The newer goal goes in first, so results in insertion or id order would fail: idle goals are
    // expected with the longest idle first.
    const auto idle_newer = goal_row_add(conn_, {.last_activity_at = "2026-02-01T00:00:00Z"});
    const auto idle_older = goal_row_add(conn_, {.last_activity_at = "2026-01-01T00:00:00Z"});
    // Inserted ahead of the due and overdue goals but expected last, which shows that the reason
    // decides the group order.
    const auto paused = goal_row_add(conn_, {.status = "paused", .last_activity_at = "2026-03-10T00:00:00Z",
                                             .paused_at = "2025-12-01T00:00:00Z"});
    // Again added in the opposite order to the one expected, where the nearest due date comes
    // first.
    const auto due_later = goal_row_add(
        conn_, {.last_activity_at = "2026-03-10T00:00:00Z", .due_date = "2026-03-15T00:00:00Z"});
    const auto due_sooner = goal_row_add(
        conn_, {.last_activity_at = "2026-03-10T00:00:00Z", .due_date = "2026-03-11T00:00:00Z"});
    const auto late = goal_row_add(
        conn_, {.last_activity_at = "2026-03-10T00:00:00Z", .due_date = "2026-03-01T00:00:00Z"});
    std::vector<std::pair<std::int64_t, R>> got;
    // The detail texts are left out here, since this test is about order alone.
    for (const auto& f : scan()) got.push_back({f.goal_id, f.reason});
    EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, R>>{{idle_older, R::IdleTooLong},
                                                            {idle_newer, R::IdleTooLong},
                                                            {due_sooner, R::DueSoon},
                                                            {due_later, R::DueSoon},
                                                            {late, R::Overdue},
                                                            {paused, R::PausedTooLong}}));
}

// Thresholds past every date neither crash nor wrap: nothing has been idle or paused that
// long, and every future due date is within them.
TEST_F(ReminderScan, ThresholdsBeyondAnyDate) {
    // Idle for some two thousand years, yet still less than the huge threshold, so it must stay
    // out of the first scan.
    const auto ancient = goal_row_add(conn_, {.last_activity_at = "0001-01-01T00:00:00Z"});
    goal_row_add(conn_, {.status = "paused", .last_activity_at = "2026-03-10T00:00:00Z",
                         .paused_at = "0001-01-01T00:00:00Z"});
    // Close to the end of four-digit years, so only a due-soon window without an upper limit takes
    // it in.
    const auto far = goal_row_add(
        conn_, {.last_activity_at = "2026-03-10T00:00:00Z", .due_date = "9999-12-31T15:59:59Z"});
    const ReminderThresholds huge{kMax, kMax, kMax};
    // An assertion and not an expectation, because the lines after it index the first element. The
    // one finding is the far due date; neither year-1 goal counts as idle or paused too long.
    ASSERT_EQ(scan(huge).size(), 1u);
    EXPECT_EQ(scan(huge)[0].goal_id, far);
    EXPECT_EQ(scan(huge)[0].reason, ReminderReason::DueSoon);
    EXPECT_EQ(scan(huge)[0].detail, "2912374 天后截止");

    // Large but inside the calendar: still plain date arithmetic.
    const ReminderThresholds wide{700'000, 1, kMax / 86'400 + 1};
    const auto found = scan(wide);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].goal_id, ancient);
    EXPECT_EQ(found[0].detail, "已 739684 天无进展");

    // The sign picks the direction from now, and no value means the bound can't be expressed.
    EXPECT_EQ(scan_bound(at(kNow), kMax, -1), std::nullopt);
    // This product still fits, with 55,807 seconds to spare, but adding the seconds from 1970 to
    // now would overflow, so the sum needs a check as well as the multiplication.
    EXPECT_EQ(scan_bound(at(kNow), kMax / 86'400, +1), std::nullopt);
    EXPECT_EQ(scan_bound(at(kNow), 1, -1), "2026-03-09T12:00:00Z");
}

TEST(ReminderDetail, TimesThatDoNotParseGiveTheFallbackText) {
    using R = ReminderReason;
    const Instant now = at(kNow);
    // Calls the wording function directly, with no scan, because these goals hold times the scan
    // need not ever select.
    auto detail = [&](R reason, Goal g) { return digest_item_detail({std::move(g), reason}, now); };
    Goal broken;
    // Three ways to be unreadable: a space with no T or Z, a word, and a well-formed text for a
    // day that doesn't exist, 30 February.
    broken.last_activity_at = "2026-03-01 00:00:00";
    broken.due_date = "soon";
    broken.paused_at = "2026-02-30T00:00:00Z";
    EXPECT_EQ(detail(R::IdleTooLong, broken), "久未处理");
    EXPECT_EQ(detail(R::DueSoon, broken), "临近截止");
    EXPECT_EQ(detail(R::Overdue, broken), "已逾期");
    EXPECT_EQ(detail(R::PausedTooLong, broken), "挂起过久");
    // A default Goal has no due or pause time, and that must give the same text as one that can't
    // be parsed.
    Goal absent;
    EXPECT_EQ(detail(R::DueSoon, absent), "临近截止");
    EXPECT_EQ(detail(R::PausedTooLong, absent), "挂起过久");
    // A time after now (a clock set back) never gives a negative count.
    Goal ahead;
    // About three weeks after kNow, so the elapsed time is negative and has to be held at 0 days.
    ahead.last_activity_at = "2026-04-01T00:00:00Z";
    ahead.paused_at = "2026-04-01T00:00:00Z";
    ahead.due_date = "2026-04-01T00:00:00Z";
    EXPECT_EQ(detail(R::IdleTooLong, ahead), "已 0 天无进展");
    EXPECT_EQ(detail(R::PausedTooLong, ahead), "已挂起 0 天");
    EXPECT_EQ(detail(R::Overdue, ahead), "已逾期 0 天");
}

}  // namespace
}  // namespace fennimar
