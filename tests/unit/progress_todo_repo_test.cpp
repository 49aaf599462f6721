/*
 * Runs the row-level functions for progress entries and to-dos on a test database, passing fixed
 * instants so that expected times can be written out as text. SetUp stores a top goal and a
 * sub-goal directly through the goal functions. A test takes the database lock and hands the
 * guarded connection to each call. The add() helper takes the lock by itself and gives it back on
 * return, so tests call it before holding a guard of their own.
 */
#include <gtest/gtest.h>

#include "db/goal_repo.h"
#include "db/progress_repo.h"
#include "db/time_text.h"
#include "db/todo_repo.h"
#include "support/goal_fixture.h"

namespace fennimar {
namespace {

// The result is unwrapped without a check, so pass only well-formed UTC texts.
Instant t(const char* text) {
    return time_parse(text).value();
}

class EntryRepos : public ::testing::Test {
  protected:
    void SetUp() override {
        DbGuard g = f.tdb.lock();
        top = goal_repo_insert(g.conn(), NewGoal{"Top", {}, {}, {}}, t("2024-03-01T00:00:00Z"))->id;
        sub =
            goal_repo_insert(g.conn(), NewGoal{"Sub", {}, {}, top}, t("2024-03-01T00:00:00Z"))->id;
    }
    // `created` dates the entry itself, while `now` is the time of writing and ends up in
    // updated_at.
    ProgressEntry add(std::int64_t goal, const std::string& text,
                      std::optional<Instant> created = std::nullopt,
                      const char* now = "2024-03-10T00:00:00Z") {
        DbGuard g = f.tdb.lock();
        return progress_repo_insert(
                   g.conn(), NewProgressEntry{goal, text, ProgressSource::QuickCapture, created},
                   t(now))
            .value();
    }

    test::CommandFixture f;
    std::int64_t top = 0, sub = 0;
};

TEST_F(EntryRepos, TextChangeClearsTheSummaryKeepsTheDateAndTouchesTheGoal) {
    const auto e = add(sub, "old", t("2024-03-05T04:00:00Z"));
    EXPECT_EQ(e.created_at, "2024-03-05T04:00:00Z");
    EXPECT_EQ(e.updated_at, "2024-03-10T00:00:00Z");
    EXPECT_EQ(e.source, ProgressSource::QuickCapture);
    DbGuard g = f.tdb.lock();
    // A finished summary has to be there first, or the clearing checked below would pass on an
    // entry that never had one.
    ASSERT_TRUE(progress_repo_set_summary(g.conn(), e.id, SummaryStatus::Done, "short",
                                          t("2024-03-11T00:00:00Z")));
    ASSERT_TRUE(progress_repo_update_text(g.conn(), e.id, "new", t("2024-03-12T00:00:00Z")));
    const auto after = progress_repo_get(g.conn(), e.id).value().value();
    EXPECT_EQ(after.raw_text, "new");
    EXPECT_EQ(after.summary, std::nullopt);
    EXPECT_EQ(after.summary_status, SummaryStatus::None);
    EXPECT_EQ(after.summary_generated_at, std::nullopt);
    EXPECT_EQ(after.created_at, "2024-03-05T04:00:00Z");
    // The entry belongs to the sub-goal, yet its parent's activity time moves to the time of the
    // edit, not to the entry's own date.
    EXPECT_EQ(goal_repo_get(g.conn(), top).value()->last_activity_at, "2024-03-12T00:00:00Z");
    // The edit changes both an entry and a goal; a transaction left open would take in the next
    // writes on this connection.
    EXPECT_FALSE(g.conn().in_transaction());
}

TEST_F(EntryRepos, InsertForAMissingGoalStoresNothingAndLeavesNoTransaction) {
    DbGuard g = f.tdb.lock();
    const auto r =
        progress_repo_insert(g.conn(), NewProgressEntry{4242, "x", ProgressSource::MainWindow, {}},
                             t("2024-03-10T00:00:00Z"));
    ASSERT_FALSE(r);
    // No goal has id 4242, so the insert is stopped by the table's foreign key, and SQLite's
    // message is passed on in the error.
    EXPECT_NE(db_error_display(r.error()).find("FOREIGN KEY"), std::string::npos);
    EXPECT_FALSE(g.conn().in_transaction());
}

TEST_F(EntryRepos, ListIsNewestFirstAndReportIsOldestFirstWithSubGoalTitles) {
    // a and b share one creation time, so only the tie-break orders them: the later insert comes
    // first in the list and last in the report.
    const auto a = add(top, "a", t("2024-03-05T00:00:00Z"));
    const auto b = add(top, "b", t("2024-03-05T00:00:00Z"));
    const auto s = add(sub, "s", t("2024-03-06T00:00:00Z"));
    const auto gone = add(top, "gone", t("2024-03-06T00:00:00Z"));
    add(top, "at-end", t("2024-03-08T00:00:00Z"));
    DbGuard g = f.tdb.lock();
    ASSERT_TRUE(progress_repo_soft_delete(g.conn(), gone.id, t("2024-03-10T00:00:00Z")));
    std::vector<std::int64_t> ids;
    const auto list = progress_repo_list_by_goal(g.conn(), top).value();
    for (const auto& e : list) ids.push_back(e.id);
    // The three are at-end, b and a. The deleted entry is left out, and so is the sub-goal's,
    // which the list does not take in.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::vector<std::int64_t>(ids.begin() + 1, ids.end()),
              (std::vector<std::int64_t>{b.id, a.id}));

    // The period includes its start and excludes its end: a and b lie exactly on the start and are
    // reported, at-end lies on the end and is not. Naming the goal twice must not double its rows,
    // and the sub-goal's entry comes in through its parent.
    const auto rows = progress_repo_report_rows(g.conn(), {top, top}, "2024-03-05T00:00:00Z",
                                                "2024-03-08T00:00:00Z")
                          .value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].raw_text, "a");
    EXPECT_EQ(rows[1].raw_text, "b");
    EXPECT_EQ(rows[2].raw_text, s.raw_text);
    EXPECT_EQ(rows[2].top_goal_id, top);
    EXPECT_EQ(rows[2].sub_goal_title, "Sub");
    EXPECT_EQ(rows[0].sub_goal_title, std::nullopt);
    // As text, "2024" sorts before the entry's 2024-03-06 and "2025" after it, so the period would
    // take it in. The answer is empty because the report goes by top goals and a sub-goal id
    // matches none.
    EXPECT_TRUE(progress_repo_report_rows(g.conn(), {sub}, "2024", "2025").value().empty());
    EXPECT_TRUE(progress_repo_report_rows(g.conn(), {}, "2024", "2025").value().empty());
}

TEST_F(EntryRepos, TodosListOpenFirstThenOldestAndCountOpenOfTheRowOnly) {
    DbGuard g = f.tdb.lock();
    const auto old_done = todo_repo_insert(g.conn(), top, "old", t("2024-03-01T00:00:00Z")).value();
    const auto x = todo_repo_insert(g.conn(), top, "x", t("2024-03-02T00:00:00Z")).value();
    const auto y = todo_repo_insert(g.conn(), top, "y", t("2024-03-02T00:00:00Z")).value();
    const auto gone = todo_repo_insert(g.conn(), top, "gone", t("2024-03-02T00:00:00Z")).value();
    ASSERT_TRUE(todo_repo_insert(g.conn(), sub, "sub", t("2024-03-02T00:00:00Z")));
    // This item is the oldest, so only its status can put it last.
    ASSERT_TRUE(todo_repo_set_status(g.conn(), old_done.id, true, t("2024-03-03T00:00:00Z")));
    ASSERT_TRUE(todo_repo_soft_delete(g.conn(), gone.id, t("2024-03-03T00:00:00Z")));
    // Changing a deleted to-do succeeds but leaves the row alone, as the read at the end of the
    // test shows.
    ASSERT_TRUE(todo_repo_update_text(g.conn(), gone.id, "ignored", t("2024-03-04T00:00:00Z")));
    std::vector<std::int64_t> ids;
    const auto list = todo_repo_list_by_goal(g.conn(), top).value();
    for (const auto& td : list) ids.push_back(td.id);
    // x and y have the same creation time, so the order of insertion decides between them.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{x.id, y.id, old_done.id}));
    // Counts x and y only: the done item, the deleted one and the sub-goal's are left out.
    EXPECT_EQ(todo_repo_count_open(g.conn(), top).value(), 2);
    const auto done = todo_repo_get(g.conn(), old_done.id).value().value();
    EXPECT_EQ(done.done_at, "2024-03-03T00:00:00Z");
    ASSERT_TRUE(todo_repo_set_status(g.conn(), old_done.id, false, t("2024-03-05T00:00:00Z")));
    EXPECT_EQ(todo_repo_get(g.conn(), old_done.id).value()->done_at, std::nullopt);
    // Reading by id still finds a deleted row, unlike the list.
    const auto deleted = todo_repo_get(g.conn(), gone.id).value().value();
    EXPECT_EQ(deleted.text, "gone");
    EXPECT_EQ(deleted.deleted_at, "2024-03-03T00:00:00Z");
}

TEST_F(EntryRepos, UnknownStoredTextsFailTheRowWithTheirColumn) {
    add(top, "note");
    {
        // The inner scope gives the lock back before f.exec runs.
        DbGuard g = f.tdb.lock();
        ASSERT_TRUE(todo_repo_insert(g.conn(), top, "t", t("2024-03-02T00:00:00Z")));
    }
    // The tables' CHECK constraints would refuse both values, so they are suspended for these
    // updates and restored afterwards.
    f.exec(
        "PRAGMA ignore_check_constraints = ON; UPDATE todo SET status = 'closed';"
        "UPDATE progress_entry SET source = 'Main_window'; PRAGMA ignore_check_constraints = OFF;");
    DbGuard g = f.tdb.lock();
    // One bad row fails the whole list. The index is the column's place in the query, counted from
    // zero.
    EXPECT_EQ(db_error_display(todo_repo_list_by_goal(g.conn(), top).error()),
              "数据库错误: Conversion error from type Text at index: 3, 非法 todo.status: closed");
    EXPECT_EQ(db_error_display(progress_repo_list_by_goal(g.conn(), top).error()),
              "数据库错误: Conversion error from type Text at index: 3, 非法 source: Main_window");
}

}  // namespace
}  // namespace fennimar
