#include "goals/goal_commands.h"

#include <gtest/gtest.h>

#include "goals/goal_queries.h"
#include "goals/progress_commands.h"
#include "goals/todo_commands.h"
#include "support/goal_fixture.h"

namespace fennimar {
namespace {

using std::nullopt;

class GoalCommands : public ::testing::Test {
  protected:
    std::int64_t make(const std::string& title, std::optional<std::int64_t> parent = nullopt) {
        return goal_create(f.ctx, title, nullopt, nullopt, parent).value().id;
    }
    Goal get(std::int64_t id) { return goal_get(f.tdb.db(), id).value(); }

    test::CommandFixture f;
};

// n characters of three bytes each, wrapped in blanks that trimming removes.
std::string chars(std::size_t n) {
    std::string s = " ";
    for (std::size_t i = 0; i < n; ++i) s += "字";
    return s + "\u3000";
}

// "ok" or the error text of a command's answer.
template <class R>
std::string outcome(const R& r) {
    return r ? std::string("ok") : r.error();
}

TEST_F(GoalCommands, EveryStatusMoveHasItsOutcome) {
    // Any other status may go back to active; only an active goal may be paused; an active or
    // paused goal may be completed; any goal may be archived unless it is archived already;
    // asking for the status a goal already has is refused like any other forbidden move.
    const struct {
        const char* from;
        const char* to;
        const char* outcome;
    } cases[] = {
        {"active", "active", "不允许从「进行中」迁移到「进行中」"},
        {"paused", "active", "ok"},
        {"completed", "active", "ok"},
        {"archived", "active", "ok"},

        {"active", "paused", "ok"},
        {"paused", "paused", "不允许从「挂起」迁移到「挂起」"},
        {"completed", "paused", "不允许从「已完成」迁移到「挂起」"},
        {"archived", "paused", "不允许从「已归档」迁移到「挂起」"},

        {"active", "completed", "ok"},
        {"paused", "completed", "ok"},
        {"completed", "completed", "不允许从「已完成」迁移到「已完成」"},
        {"archived", "completed", "不允许从「已归档」迁移到「已完成」"},

        {"active", "archived", "ok"},
        {"paused", "archived", "ok"},
        {"completed", "archived", "ok"},
        {"archived", "archived", "不允许从「已归档」迁移到「已归档」"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const auto id = make("g");
        // Every status is one allowed move from active, where a goal is born.
        if (std::string_view(c.from) != "active") {
            ASSERT_TRUE(goal_set_status(f.ctx, id, c.from));
        }
        const GoalStatus from = get(id).status;
        const auto emitted = f.data_changed();
        EXPECT_EQ(outcome(goal_set_status(f.ctx, id, c.to)), c.outcome);
        if (std::string_view(c.outcome) == "ok") {
            EXPECT_EQ(to_text(get(id).status), c.to);
            EXPECT_EQ(f.data_changed(), emitted + 1);
        } else {
            EXPECT_EQ(get(id).status, from);
            EXPECT_EQ(f.data_changed(), emitted);
        }
    }
}

TEST_F(GoalCommands, StatusTextIsTrimmedButReportedAsSent) {
    const auto id = make("g");
    EXPECT_TRUE(goal_set_status(f.ctx, id, " paused\u3000"));
    EXPECT_EQ(get(id).status, GoalStatus::Paused);
    EXPECT_EQ(goal_set_status(f.ctx, id, "Paused").error(), "非法状态:Paused");
    EXPECT_EQ(goal_set_status(f.ctx, id, " Paused ").error(), "非法状态: Paused ");
    EXPECT_EQ(goal_set_status(f.ctx, 999, "active").error(), "目标不存在");
}

TEST_F(GoalCommands, ArgumentsAreCheckedBeforeTheLock) {
    const auto id = make("g");
    test::poison(f.tdb.db());
    f.events.clear();
    const std::pair<std::string, const char*> cases[] = {
        {outcome(goal_create(f.ctx, " \u3000", nullopt, "bad", nullopt)), "标题不能为空"},
        {outcome(goal_create(f.ctx, "t", nullopt, " 2024-13-01 ", nullopt)), "非法日期:2024-13-01"},
        {outcome(goal_create(f.ctx, "t", nullopt, nullopt, nullopt)), "数据库连接不可用(内部错误)"},
        {outcome(goal_update_meta(f.ctx, id, "", nullopt, nullopt)), "标题不能为空"},
        {outcome(goal_set_status(f.ctx, id, "done")), "非法状态:done"},
        {outcome(goal_set_status(f.ctx, id, "paused")), "数据库连接不可用(内部错误)"},
        {outcome(goal_delete(f.ctx, id)), "数据库连接不可用(内部错误)"},
        {outcome(goal_summary_adopt(f.ctx, id, "\n")), "总结内容为空"},
        {outcome(goal_list(f.tdb.db(), " All ")), "非法状态:All"},
        {outcome(goal_list(f.tdb.db(), "all")), "数据库连接不可用(内部错误)"},
        {outcome(progress_create(f.ctx, id, " ", "nowhere", nullopt)), "进展内容不能为空"},
        {outcome(progress_create(f.ctx, id, "x", " Main_Window", nullopt)),
         "非法来源: Main_Window"},
        {outcome(progress_create(f.ctx, id, "x", "main_window", "2024-02-30")),
         "非法日期:2024-02-30"},
        {outcome(progress_update_text(f.ctx, 1, "\u3000")), "进展内容不能为空"},
        {outcome(todo_create(f.ctx, id, "")), "待办内容不能为空"},
        {outcome(todo_create_batch(f.ctx, id, {" ", ""})), "待办内容不能为空"},
        {outcome(todo_update_text(f.ctx, 1, "\u3000\u3000")), "待办内容不能为空"},
        {outcome(todo_set_status(f.ctx, 1, true)), "数据库连接不可用(内部错误)"},
        // Texts over their limits, counted in characters after trimming.
        {outcome(goal_create(f.ctx, chars(201), nullopt, nullopt, nullopt)), "标题不能超过 200 字"},
        {outcome(goal_update_meta(f.ctx, id, "t", chars(2001), nullopt)), "描述不能超过 2000 字"},
        {outcome(goal_summary_adopt(f.ctx, id, chars(4001))), "总结内容不能超过 4000 字"},
        {outcome(progress_create(f.ctx, id, chars(10001), "main_window", nullopt)),
         "进展内容不能超过 10000 字"},
        {outcome(progress_update_text(f.ctx, 1, chars(10001))), "进展内容不能超过 10000 字"},
        {outcome(todo_create(f.ctx, id, chars(501))), "待办内容不能超过 500 字"},
        {outcome(todo_create_batch(f.ctx, id, {"a", chars(501)})), "待办内容不能超过 500 字"},
        {outcome(todo_create_batch(f.ctx, id, std::vector<std::string>(201, "a"))),
         "一次最多添加 200 条待办"},
        {outcome(todo_update_text(f.ctx, 1, chars(501))), "待办内容不能超过 500 字"},
    };
    for (const auto& [got, message] : cases) EXPECT_EQ(got, message);
    EXPECT_TRUE(f.events.recorded().empty());
    EXPECT_TRUE(f.jobs.started().empty());
}

TEST_F(GoalCommands, DueDatesFarFromTodayAreStoredAsGiven) {
    test::ScopedTz tz("CST-8");
    const auto id = goal_create(f.ctx, "远", nullopt, "3025-01-01", nullopt).value().id;
    EXPECT_EQ(get(id).due_date, "3025-01-01T15:59:59Z");
    ASSERT_TRUE(goal_update_meta(f.ctx, id, "远", nullopt, "1600-02-29"));
    EXPECT_EQ(get(id).due_date, "1600-02-29T15:59:59Z");

    test::ScopedTz west("EST5");
    EXPECT_EQ(goal_create(f.ctx, "x", nullopt, " 9999-12-31 ", nullopt).error(),
              "非法日期:9999-12-31");
    EXPECT_EQ(goal_update_meta(f.ctx, id, "远", nullopt, "9999-12-31").error(),
              "非法日期:9999-12-31");
    EXPECT_EQ(get(id).due_date, "1600-02-29T15:59:59Z");
}

TEST_F(GoalCommands, CreateTrimsAndChecksTheParent) {
    test::ScopedTz tz("CST-8");
    const auto created =
        goal_create(f.ctx, "  学英语\u3000", " \t ", " 2024-03-05 ", nullopt).value();
    EXPECT_EQ(created.title, "学英语");
    EXPECT_EQ(created.description, nullopt);
    EXPECT_EQ(created.due_date, "2024-03-05T15:59:59Z");
    EXPECT_EQ(f.data_changed(), 1);

    const auto sub = make("sub", created.id);
    const auto gone = make("gone");
    ASSERT_TRUE(goal_delete(f.ctx, gone));
    ASSERT_TRUE(goal_set_status(f.ctx, created.id, "archived"));
    EXPECT_EQ(goal_create(f.ctx, "s2", nullopt, nullopt, created.id).value().status,
              GoalStatus::Active);  // the parent's status plays no part
    const auto before = f.count("goal");
    const auto emitted = f.data_changed();
    for (std::int64_t parent : {sub, gone, std::int64_t{999}}) {
        EXPECT_EQ(goal_create(f.ctx, "x", nullopt, nullopt, parent).error(),
                  "只能在顶层目标下创建子目标(子目标不能再有子目标)");
    }
    EXPECT_EQ(f.count("goal"), before);
    EXPECT_EQ(f.data_changed(), emitted);
}

TEST_F(GoalCommands, UpdateMetaReplacesAllThreeFields) {
    test::ScopedTz tz("CST-8");
    const auto id = goal_create(f.ctx, "t", "desc", "2024-03-05", nullopt).value().id;
    const auto activity = get(id).last_activity_at;
    ASSERT_TRUE(goal_update_meta(f.ctx, id, " new ", "  ", nullopt));
    const Goal g = get(id);
    EXPECT_EQ(g.title, "new");
    EXPECT_EQ(g.description, nullopt);
    EXPECT_EQ(g.due_date, nullopt);
    EXPECT_EQ(g.last_activity_at, activity);
    ASSERT_TRUE(goal_delete(f.ctx, id));
    EXPECT_EQ(goal_update_meta(f.ctx, id, "x", nullopt, nullopt).error(), "目标不存在");
    EXPECT_EQ(goal_delete(f.ctx, id).error(), "目标不存在");
    EXPECT_EQ(goal_get(f.tdb.db(), id).error(), "目标不存在");
}

TEST_F(GoalCommands, DeleteTakesLiveSubGoalsAlongInOneTransaction) {
    const auto parent = make("P");
    const auto s1 = make("S1", parent);
    const auto s2 = make("S2", parent);
    // A fault on the second statement (the sub-goals) must leave the goal itself live too.
    f.exec(
        "CREATE TEMP TRIGGER no_sub_delete BEFORE UPDATE OF deleted_at ON goal "
        "WHEN OLD.parent_id IS NOT NULL BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const auto emitted = f.data_changed();
    EXPECT_EQ(goal_delete(f.ctx, parent).error(), "数据库错误: refused");
    EXPECT_EQ(f.count("goal WHERE deleted_at IS NULL"), 3);
    EXPECT_EQ(f.data_changed(), emitted);
    f.exec("DROP TRIGGER no_sub_delete;");

    ASSERT_TRUE(goal_delete(f.ctx, s1));
    EXPECT_EQ(get(parent).deleted_at, nullopt);  // deleting a sub-goal leaves the parent
    ASSERT_TRUE(goal_delete(f.ctx, parent));
    EXPECT_EQ(f.count("goal WHERE deleted_at IS NULL"), 0);
    EXPECT_EQ(f.text("SELECT deleted_at FROM goal WHERE id = " + std::to_string(s2)),
              f.text("SELECT deleted_at FROM goal WHERE id = " + std::to_string(parent)));
}

TEST_F(GoalCommands, AFailingWriteEmitsNothingAndReleasesTheLock) {
    const auto id = make("g");
    f.exec(
        "CREATE TEMP TRIGGER no_status BEFORE UPDATE OF status ON goal "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const auto emitted = f.data_changed();
    EXPECT_EQ(goal_set_status(f.ctx, id, "paused").error(), "数据库错误: refused");
    EXPECT_EQ(f.data_changed(), emitted);
    EXPECT_EQ(get(id).status, GoalStatus::Active);  // the lock is free again
}

TEST_F(GoalCommands, SummaryAdoptStoresTheTrimmedTextAsDone) {
    const auto parent = make("P");
    const auto sub = make("S", parent);
    ASSERT_TRUE(goal_summary_adopt(f.ctx, sub, "  进展顺利 "));
    const Goal g = get(sub);
    EXPECT_EQ(g.ai_summary, "进展顺利");
    EXPECT_EQ(g.ai_summary_status, SummaryStatus::Done);
    EXPECT_EQ(g.ai_summary_generated_at, g.updated_at);
    EXPECT_EQ(get(parent).ai_summary, nullopt);
}

TEST_F(GoalCommands, QueriesFilterTopLevelGoalsAndNestLiveSubGoals) {
    const auto done = make("done");
    const auto active = make("active");
    const auto sub_active = make("sub-active", done);
    const auto sub_gone = make("sub-gone", done);
    const auto sub_done = make("sub-done", active);
    ASSERT_TRUE(goal_set_status(f.ctx, done, "completed"));
    ASSERT_TRUE(goal_set_status(f.ctx, sub_done, "completed"));
    ASSERT_TRUE(goal_delete(f.ctx, sub_gone));
    f.exec(
        "INSERT INTO digest (generated_at, status, created_at) VALUES "
        "('2024-03-01T00:00:00Z', 'generated', '2024-03-01T00:00:00Z'),"
        "('2024-03-02T00:00:00Z', 'shown', '2024-03-02T00:00:00Z'),"
        "('2024-03-03T00:00:00Z', 'dismissed', '2024-03-03T00:00:00Z');");

    for (const std::optional<std::string>& all :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("  "), std::optional<std::string>("all")}) {
        EXPECT_EQ(goal_list(f.tdb.db(), all).value().size(), 2u);
    }
    const auto trees = goal_list_with_subgoals(f.tdb.db(), " completed ").value();
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].goal.goal.id, done);
    ASSERT_EQ(trees[0].subgoals.size(), 1u);
    EXPECT_EQ(trees[0].subgoals[0].goal.id, sub_active);
    EXPECT_TRUE(goal_subgoals(f.tdb.db(), 999).value().empty());

    const SidebarState state = sidebar_state(f.tdb.db()).value();
    EXPECT_EQ(
        json_dump(to_json(state)),
        R"({"counts":{"all":2,"active":1,"paused":0,"completed":1,"archived":0},"unread":2})");
    EXPECT_EQ(json_dump(to_json(goal_counts(f.tdb.db()).value())),
              R"({"all":2,"active":1,"paused":0,"completed":1,"archived":0})");
}

TEST_F(GoalCommands, GoalTreeIsOneFlatObjectEndingInSubgoals) {
    const auto id = make("t");
    const auto trees = goal_list_with_subgoals(f.tdb.db(), nullopt).value();
    ASSERT_EQ(trees.size(), 1u);
    const std::string text = json_dump(to_json(trees[0]));
    EXPECT_EQ(text.rfind(R"({"id":)" + std::to_string(id) + R"(,"title":"t",)", 0), 0u);
    EXPECT_EQ(text.substr(text.find(R"("parent_id")")),
              R"("parent_id":null,"entry_count":0,"latest_text":null,"subgoals":[]})");
}

}  // namespace
}  // namespace fennimar
