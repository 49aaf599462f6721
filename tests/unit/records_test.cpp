/*
 * Checks the JSON text of goals, to-dos, entries and counts, the texts of their enumerations, and
 * the ids made by sync_id_new. Records are built in memory and mostly compared as dumped text, so
 * member order and nulls matter. One test goes through the database instead: it stores a status
 * the schema forbids and checks the error from reading that column.
 */
#include "db/records.h"

#include <set>

#include <gtest/gtest.h>

#include "db/sync_id.h"
#include "support/test_db.h"

namespace fennimar {
namespace {

// Sets only the members that have no null form, so the optional ones must show up as null in the
// JSON.
Goal bare_goal() {
    Goal g;
    g.id = 1;
    g.title = "学英语";
    g.last_activity_at = g.created_at = g.updated_at = "2024-03-01T08:05:09Z";
    return g;
}

TEST(Records, GoalWritesEveryMemberInOrderWithNulls) {
    EXPECT_EQ(json_dump(goal_to_json(bare_goal())),
              R"({"id":1,"title":"学英语","description":null,"status":"active","due_date":null,)"
              R"("last_activity_at":"2024-03-01T08:05:09Z","paused_at":null,"completed_at":null,)"
              R"("archived_at":null,"created_at":"2024-03-01T08:05:09Z",)"
              R"("updated_at":"2024-03-01T08:05:09Z","deleted_at":null,"ai_summary":null,)"
              R"("ai_summary_generated_at":null,"ai_summary_status":"none","parent_id":null})");

    // The statistics are written into the same object straight after the goal's last member, not
    // nested, which the cut from parent_id to the end shows.
    GoalWithStats s{bare_goal(), 0, std::nullopt};
    s.goal.parent_id = 9;
    s.goal.status = GoalStatus::Paused;
    std::string text = json_dump(goal_with_stats_serialize(s));
    EXPECT_NE(text.find(R"("status":"paused")"), std::string::npos);
    EXPECT_EQ(text.substr(text.find(R"("parent_id")")),
              R"("parent_id":9,"entry_count":0,"latest_text":null})");
}

TEST(Records, TextsAreEscapedAndInvalidUtf8Replaced) {
    Todo t;
    t.id = 3;
    t.goal_id = 1;
    // The quote, the backslash and the newline must be escaped, while the Chinese characters stay
    // as they are.
    t.text = "say \"hi\"\\\n中文";
    t.status = TodoStatus::Done;
    t.done_at = "2024-03-01T08:05:09Z";
    t.created_at = t.updated_at = "2024-03-01T08:05:09Z";
    EXPECT_EQ(json_dump(todo_serialize(t)),
              R"({"id":3,"goal_id":1,"text":"say \"hi\"\\\n中文","status":"done",)"
              R"("done_at":"2024-03-01T08:05:09Z","created_at":"2024-03-01T08:05:09Z",)"
              R"("updated_at":"2024-03-01T08:05:09Z","deleted_at":null})");

    ProgressEntry e;
    // The bytes FF and FE never occur in UTF-8. Each is replaced by its own U+FFFD, written EF BF
    // BD, so two bad bytes give two marks and the text around them survives.
    e.raw_text = "ok\xff\xfe!";
    std::string out = json_dump(progress_entry_serialize(e));
    EXPECT_NE(out.find("\"raw_text\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD!\""), std::string::npos) << out;
    EXPECT_NE(out.find(R"("source":"main_window")"), std::string::npos);
}

TEST(Records, CountsMembers) {
    // The values are given by position, with the total first: 5 is 2 + 1 + 1 + 1.
    EXPECT_EQ(json_dump(goal_counts_serialize({5, 2, 1, 1, 1})),
              R"({"all":5,"active":2,"paused":1,"completed":1,"archived":1})");
}

TEST(Records, EnumerationTextsRoundTripAndParseExactly) {
    for (auto v :
         {GoalStatus::Active, GoalStatus::Paused, GoalStatus::Completed, GoalStatus::Archived}) {
        EXPECT_EQ(goal_status_parse(to_text(v)), v);
    }
    EXPECT_EQ(to_text(ProgressSource::QuickCapture), "quick_capture");
    EXPECT_EQ(summary_status_parse("failed"), SummaryStatus::Failed);
    // A change of case, a space on either side, a cut-off word and an empty text must all be
    // refused.
    for (const char* bad : {"Active", " active", "active ", "activ", ""}) {
        EXPECT_FALSE(goal_status_parse(bad)) << bad;
    }
    EXPECT_FALSE(todo_status_parse("closed"));
}

TEST(Records, UnknownStoredTextFailsTheRow) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    ASSERT_TRUE(
        c.execute_batch("INSERT INTO goal (id, title, last_activity_at, created_at, updated_at) "
                        "VALUES (1, 'g', 'x', 'x', 'x');"
                        "PRAGMA ignore_check_constraints = ON;"
                        "INSERT INTO todo (goal_id, text, status, created_at, updated_at) "
                        "VALUES (1, 't', 'closed', 'x', 'x');"));
    auto st = c.prepare("SELECT id, goal_id, text, status FROM todo").value();
    ASSERT_TRUE(st.step().value());
    // 3 is the place of status in the SELECT, counted from zero, and it returns in the message as
    // the index.
    auto r = st.column_enum(3, todo_status_parse, "todo.status");
    ASSERT_FALSE(r);
    EXPECT_EQ(db_error_display(r.error()),
              "数据库错误: Conversion error from type Text at index: 3, 非法 todo.status: closed");
}

TEST(SyncId, IsLowerCaseVersion4AndFresh) {
    std::set<std::string> seen;
    // The set drops repeats, so a size of 100 means that no two ids were equal.
    for (int i = 0; i < 100; ++i) {
        std::string id = sync_id_new();
        EXPECT_TRUE(test::is_sync_id(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace fennimar
