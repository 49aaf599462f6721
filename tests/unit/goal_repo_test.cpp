/*
 * Runs the goal queries and writes against a test database and checks the rows they leave behind.
 * Small fixture helpers insert goals and progress entries with fixed instants, so timestamps can
 * be compared as exact text. Each helper takes the database lock itself and releases it on return,
 * while a test that already holds a guard calls the repo functions directly. Ids are assumed to
 * grow with insertion order, which the tie-break checks rely on.
 */
#include "db/goal_repo.h"

#include <map>

#include <gtest/gtest.h>

#include "db/progress_repo.h"
#include "db/time_text.h"
#include "support/goal_fixture.h"

namespace fennimar {
namespace {

// Unwraps without a check, so pass it nothing but literals that parse.
Instant t(const char* text) {
    return time_parse(text).value();
}

class GoalRepo : public ::testing::Test {
  protected:
    std::int64_t add_goal(const std::string& title, std::optional<std::int64_t> parent,
                          const char* now = "2024-03-01T08:00:00Z") {
        DbGuard g = f.tdb.lock();
        return goal_repo_insert(g.conn(), NewGoal{title, std::nullopt, std::nullopt, parent},
                                t(now))
            .value()
            .id;
    }
    // created is the date the entry carries and now is the moment it is written; they are separate
    // so that a test can back-date an entry. The default now lies a day after add_goal's, so an
    // entry added with defaults moves its goal's last activity.
    std::int64_t add_entry(std::int64_t goal, const std::string& text, const char* created,
                           const char* now = "2024-03-02T08:00:00Z") {
        DbGuard g = f.tdb.lock();
        return progress_repo_insert(
                   g.conn(), NewProgressEntry{goal, text, ProgressSource::MainWindow, t(created)},
                   t(now))
            .value()
            .id;
    }
    Goal get(std::int64_t id) {
        DbGuard g = f.tdb.lock();
        return goal_repo_get(g.conn(), id).value().value();
    }
    std::vector<GoalWithStats> top(std::optional<GoalStatus> s = std::nullopt) {
        DbGuard g = f.tdb.lock();
        return goal_repo_list_top(g.conn(), s).value();
    }

    test::CommandFixture f;
};

TEST_F(GoalRepo, InsertStampsNowAndASyncId) {
    const auto id = add_goal("学英语", std::nullopt, "2024-03-01T08:05:09Z");
    const Goal goal = get(id);
    EXPECT_EQ(goal.status, GoalStatus::Active);
    EXPECT_EQ(goal.ai_summary_status, SummaryStatus::None);
    // Text is compared to the second: 08:05:09 in must come back as the same string, in all three
    // stamps.
    EXPECT_EQ(goal.last_activity_at, "2024-03-01T08:05:09Z");
    EXPECT_EQ(goal.created_at, goal.last_activity_at);
    EXPECT_EQ(goal.updated_at, goal.last_activity_at);
    EXPECT_TRUE(
        test::is_sync_id(f.text("SELECT sync_id FROM goal WHERE id = " + std::to_string(id))));
    EXPECT_EQ(f.count("goal WHERE dirty = 1"), 1);
}

TEST_F(GoalRepo, StatisticsCountLiveEntriesOfTheRowItselfAndBreakTiesById) {
    const auto a = add_goal("A", std::nullopt);
    const auto sub = add_goal("A.1", a);
    const auto b = add_goal("B", std::nullopt);
    // Four entries go to A and one is deleted, which leaves 3. The first two share the newest live
    // date, so the higher id supplies the latest text.
    add_entry(a, "first", "2024-03-05T10:00:00Z");
    add_entry(a, "tie-higher-id", "2024-03-05T10:00:00Z");
    const auto later = add_entry(a, "later-but-deleted", "2024-03-06T10:00:00Z");
    // Has the highest id of A's entries but the oldest date, so it would become the latest text if
    // id were compared before date.
    add_entry(a, "back-dated, written last", "2024-03-01T10:00:00Z");
    // Newer than anything on A itself; counting sub-goal entries into the parent would give 4 and
    // this text.
    add_entry(sub, "sub-goal note", "2024-03-09T10:00:00Z");
    {
        DbGuard g = f.tdb.lock();
        ASSERT_TRUE(progress_repo_soft_delete(g.conn(), later, t("2024-03-07T00:00:00Z")));
    }
    std::map<std::int64_t, GoalWithStats> by_id;
    // operator[] creates a missing key, so the size is asserted before the lookups below can add
    // rows of their own.
    for (auto& row : top()) by_id[row.goal.id] = row;
    ASSERT_EQ(by_id.size(), 2u);  // sub-goals are not top-level
    EXPECT_EQ(by_id[a].entry_count, 3);
    EXPECT_EQ(by_id[a].latest_text, "tie-higher-id");
    EXPECT_EQ(by_id[b].entry_count, 0);
    EXPECT_EQ(by_id[b].latest_text, std::nullopt);
}

TEST_F(GoalRepo, ListsNewestActivityFirstThenHigherId) {
    const auto a = add_goal("A", std::nullopt, "2024-03-01T08:00:00Z");
    const auto b = add_goal("B", std::nullopt, "2024-03-01T08:00:00Z");
    // C has the highest id but the oldest activity and so comes last; A and B tie on time and the
    // higher id, B, goes first.
    const auto c = add_goal("C", std::nullopt, "2024-02-01T08:00:00Z");
    std::vector<std::int64_t> ids;
    for (auto& row : top()) ids.push_back(row.goal.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{b, a, c}));
}

TEST_F(GoalRepo, TouchOfASubGoalMovesItsLiveParent) {
    const auto parent = add_goal("P", std::nullopt);
    const auto sub = add_goal("S", parent);
    const auto other = add_goal("O", std::nullopt);
    // The entry is dated February but written on 9 March. The goal's activity follows the time of
    // writing, not the entry's date.
    add_entry(sub, "note", "2024-02-01T00:00:00Z", "2024-03-09T09:09:09Z");
    EXPECT_EQ(get(sub).last_activity_at, "2024-03-09T09:09:09Z");
    EXPECT_EQ(get(parent).last_activity_at, "2024-03-09T09:09:09Z");
    EXPECT_EQ(get(parent).updated_at, "2024-03-09T09:09:09Z");
    EXPECT_EQ(get(other).last_activity_at, "2024-03-01T08:00:00Z");

    // A deleted sub-goal is not touched itself, but its live parent still is.
    {
        DbGuard g = f.tdb.lock();
        ASSERT_TRUE(goal_repo_soft_delete(g.conn(), sub, t("2024-03-10T00:00:00Z")));
        ASSERT_TRUE(goal_repo_touch(g.conn(), sub, t("2024-03-11T00:00:00Z")));
    }
    // Still 9 March: neither the deletion on the 10th nor the touch on the 11th moved the
    // sub-goal's activity.
    EXPECT_EQ(get(sub).last_activity_at, "2024-03-09T09:09:09Z");
    EXPECT_EQ(get(parent).last_activity_at, "2024-03-11T00:00:00Z");
}

TEST_F(GoalRepo, SoftDeleteMarksTheGoalAndItsLiveSubGoalsOnly) {
    const auto parent = add_goal("P", std::nullopt);
    const auto s1 = add_goal("S1", parent);
    const auto s2 = add_goal("S2", parent);
    const auto s_old = add_goal("S-old", parent);
    const auto entry = add_entry(s1, "note", "2024-03-01T00:00:00Z");
    {
        DbGuard g = f.tdb.lock();
        // Deleted a day before its parent, so that the cascade meets a sub-goal that is already
        // deleted. It must keep 3 March rather than take the parent's 4 March.
        ASSERT_TRUE(goal_repo_soft_delete(g.conn(), s_old, t("2024-03-03T00:00:00Z")));
        ASSERT_TRUE(goal_repo_soft_delete(g.conn(), parent, t("2024-03-04T00:00:00Z")));
    }
    for (auto id : {parent, s1, s2}) EXPECT_EQ(get(id).deleted_at, "2024-03-04T00:00:00Z");
    EXPECT_EQ(get(s_old).deleted_at, "2024-03-03T00:00:00Z");
    // The cascade stops at goals: an entry under a deleted sub-goal keeps an empty deleted_at.
    EXPECT_EQ(f.count("progress_entry WHERE deleted_at IS NULL AND id = " + std::to_string(entry)),
              1);
    EXPECT_TRUE(top().empty());
}

TEST_F(GoalRepo, StatusStampsAreSetAndNeverCleared) {
    const auto id = add_goal("G", std::nullopt);
    // The guard lives to the end of the test, hence the direct goal_repo_get below in place of
    // get().
    DbGuard g = f.tdb.lock();
    ASSERT_TRUE(goal_repo_set_status(g.conn(), id, GoalStatus::Paused, t("2024-03-02T00:00:00Z")));
    ASSERT_TRUE(goal_repo_set_status(g.conn(), id, GoalStatus::Active, t("2024-03-03T00:00:00Z")));
    ASSERT_TRUE(
        goal_repo_set_status(g.conn(), id, GoalStatus::Completed, t("2024-03-04T00:00:00Z")));
    const Goal goal = goal_repo_get(g.conn(), id).value().value();
    EXPECT_EQ(goal.status, GoalStatus::Completed);
    // Survives both the return to Active and the completion; a status change adds its own stamp
    // and leaves earlier ones alone.
    EXPECT_EQ(goal.paused_at, "2024-03-02T00:00:00Z");
    EXPECT_EQ(goal.completed_at, "2024-03-04T00:00:00Z");
    EXPECT_EQ(goal.last_activity_at, "2024-03-04T00:00:00Z");
    EXPECT_EQ(goal.archived_at, std::nullopt);
}

TEST_F(GoalRepo, TopLevelCheckAndCountsSeeLiveTopLevelGoalsOnly) {
    const auto a = add_goal("A", std::nullopt);
    const auto sub = add_goal("A.1", a);
    const auto gone = add_goal("gone", std::nullopt);
    const auto p = add_goal("P", std::nullopt);
    {
        DbGuard g = f.tdb.lock();
        ASSERT_TRUE(goal_repo_soft_delete(g.conn(), gone, t("2024-03-03T00:00:00Z")));
        ASSERT_TRUE(
            goal_repo_set_status(g.conn(), p, GoalStatus::Paused, t("2024-03-03T00:00:00Z")));
        EXPECT_TRUE(goal_repo_is_top_level(g.conn(), a).value());
        EXPECT_FALSE(goal_repo_is_top_level(g.conn(), sub).value());
        EXPECT_FALSE(goal_repo_is_top_level(g.conn(), gone).value());
        // An id with no row is an ordinary false, not an error.
        EXPECT_FALSE(goal_repo_is_top_level(g.conn(), 999).value());
        const GoalCounts c = goal_repo_counts(g.conn()).value();
        // Of the four goals, A and P count. The sub-goal is active too, yet active stays 1 because
        // it is not top-level, and the deleted goal appears nowhere.
        EXPECT_EQ(c.all, 2);
        EXPECT_EQ(c.active, 1);
        EXPECT_EQ(c.paused, 1);
        EXPECT_EQ(c.completed + c.archived, 0);
    }
    // top() locks for itself, so the guard above has gone out of scope first.
    ASSERT_EQ(top(GoalStatus::Paused).size(), 1u);
    EXPECT_EQ(top(GoalStatus::Paused)[0].goal.id, p);
    DbGuard g = f.tdb.lock();
    const auto active = goal_repo_list_active_top(g.conn(), 7).value();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].id, a);
    // Asking for 0 goals gives an empty list, although A would qualify.
    EXPECT_TRUE(goal_repo_list_active_top(g.conn(), 0).value().empty());
}

TEST_F(GoalRepo, AStoredStatusOutsideTheFourFailsTheRead) {
    const auto id = add_goal("G", std::nullopt);
    // The table's CHECK constraint would reject this value, so checking is switched off for the
    // one UPDATE and back on after it. The capital A alone makes the status unreadable.
    f.exec(
        "PRAGMA ignore_check_constraints = ON; UPDATE goal SET status = 'Active'; "
        "PRAGMA ignore_check_constraints = OFF;");
    DbGuard g = f.tdb.lock();
    const auto r = goal_repo_get(g.conn(), id);
    ASSERT_FALSE(r);
    EXPECT_EQ(db_error_display(r.error()),
              "数据库错误: Conversion error from type Text at index: 3, 非法 goal.status: Active");
    // Counting still succeeds with such a row present and includes it in the total; reading the
    // goal is what fails.
    EXPECT_EQ(goal_repo_counts(g.conn()).value().all, 1);
}

}  // namespace
}  // namespace fennimar
