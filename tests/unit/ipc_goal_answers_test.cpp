// Goal-tracking commands through the invoke handler, on a real database: the answers the pages
// receive, member for member, and the refusals before a body runs.

#include <gtest/gtest.h>

#include "support/command_harness.h"

namespace fennimar {
namespace {

using test::CommandHarness;

std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

// The order counts: key lists are compared as vectors, so a moved member fails just like a missing
// one.
const std::vector<std::string> kGoal = {"id",
                                        "title",
                                        "description",
                                        "status",
                                        "due_date",
                                        "last_activity_at",
                                        "paused_at",
                                        "completed_at",
                                        "archived_at",
                                        "created_at",
                                        "updated_at",
                                        "deleted_at",
                                        "ai_summary",
                                        "ai_summary_generated_at",
                                        "ai_summary_status",
                                        "parent_id"};

// Takes the first list by value, so appending works on a copy and the shared kGoal stays
// unchanged.
std::vector<std::string> plus(std::vector<std::string> a, std::initializer_list<const char*> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a refusal the error text is returned and the test goes on with it.
Json ok(CommandHarness& h, std::string_view command, std::string_view payload) {
    Answer a = h.call(command, payload);
    EXPECT_TRUE(a.ok) << command << " " << payload << ": " << a.value.dump();
    return a.value;
}

TEST(IpcGoalAnswers, AnswersMatchTheViewsMemberForMember) {
    CommandHarness h;
    // The spaces around the title are deliberate: argument decoding keeps text as sent, so the
    // trimmed title in the answer is the work of the command's body.
    Json top = ok(h, "goal_create", R"({"title":"  读书 ","description":null})");
    EXPECT_EQ(keys(top), kGoal);
    EXPECT_EQ(top["title"], "读书");
    EXPECT_EQ(top["parent_id"], nullptr);
    EXPECT_EQ(top["ai_summary_status"], "none");
    const auto sent = h.events().recorded();
    // Checked before further commands run, so the single event belongs to this goal_create. ASSERT
    // protects the access to sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "*");
    EXPECT_EQ(sent[0].event, "data-changed");
    EXPECT_EQ(sent[0].payload, nullptr);

    const std::string top_id = std::to_string(top["id"].get<std::int64_t>());
    Json sub = ok(h, "goal_create", R"({"title":"第一章","parentId":)" + top_id + "}");
    EXPECT_EQ(sub["parent_id"], top["id"]);
    Json lone = ok(h, "goal_create", R"({"title":"写作"})");
    const std::string sub_id = std::to_string(sub["id"].get<std::int64_t>());

    // Raw pieces are joined around the id; with id 2 the payload starts {"goalId":2,"rawText":.
    // The backslashes before the inner quotes are JSON escapes and are gone from the stored text.
    Json entry =
        ok(h, "progress_create",
           R"({"goalId":)" + sub_id + R"(,"rawText":"读完\"序\"","source":"main_window"})");
    EXPECT_EQ(keys(entry), (std::vector<std::string>{
                               "id", "goal_id", "raw_text", "source", "summary", "summary_status",
                               "summary_generated_at", "created_at", "updated_at", "deleted_at"}));
    EXPECT_EQ(entry["raw_text"], "读完\"序\"");

    Json todo = ok(h, "todo_create", R"({"goalId":)" + top_id + R"(,"text":"买书"})");
    EXPECT_EQ(keys(todo), (std::vector<std::string>{"id", "goal_id", "text", "status", "done_at",
                                                    "created_at", "updated_at", "deleted_at"}));
    EXPECT_EQ(todo["status"], "open");
    EXPECT_EQ(ok(h, "todo_set_status", R"({"id":)" + todo["id"].dump() + R"(,"done":true})"),
              nullptr);

    // GoalTree: one flat object, the goal's members first, then the statistics, then subgoals.
    Json trees = ok(h, "goal_list_with_subgoals", R"({"status":null})");
    ASSERT_TRUE(trees.is_array());
    // Three goals exist, but the subgoal is listed under its parent only, which leaves two trees.
    ASSERT_EQ(trees.size(), 2u);
    for (const auto& tree : trees) {
        EXPECT_EQ(keys(tree), plus(kGoal, {"entry_count", "latest_text", "subgoals"}));
        // Trees are told apart by id, so the test does not depend on the order in which they are
        // returned.
        if (tree["id"] == lone["id"]) {
            EXPECT_EQ(tree["subgoals"], Json::array());
            EXPECT_EQ(tree["latest_text"], nullptr);
        } else {
            ASSERT_EQ(tree["subgoals"].size(), 1u);
            const Json& s = tree["subgoals"][0];
            EXPECT_EQ(keys(s), plus(kGoal, {"entry_count", "latest_text"}));
            // The entry was written to the subgoal, so its count and latest text must show up on
            // that node.
            EXPECT_EQ(s["entry_count"], 1);
            EXPECT_EQ(s["latest_text"], "读完\"序\"");
        }
    }
    Json list = ok(h, "goal_list", "{}");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(keys(list[0]), plus(kGoal, {"entry_count", "latest_text"}));

    // SidebarState nests its counts; GoalCounts alone is the same object.
    EXPECT_EQ(
        json_dump(ok(h, "sidebar_state", "{}")),
        R"({"counts":{"all":2,"active":2,"paused":0,"completed":0,"archived":0},"unread":0})");
    // Both counts are 2 although three goals exist: the subgoal is not counted. An array payload
    // has no members, and the command answers all the same.
    EXPECT_EQ(json_dump(ok(h, "goal_counts", "[]")),
              R"({"all":2,"active":2,"paused":0,"completed":0,"archived":0})");
    EXPECT_EQ(ok(h, "todo_list", R"({"goalId":)" + top_id + "}").size(), 1u);
    EXPECT_EQ(ok(h, "progress_list", R"({"goalId":)" + sub_id + "}").size(), 1u);
}

TEST(IpcGoalAnswers, RefusalsAndCommandTextsReachThePage) {
    CommandHarness h;
    Json goal = ok(h, "goal_create", R"({"title":"t"})");
    const std::string id = goal["id"].dump();
    ok(h, "goal_delete", R"({"id":)" + id + "}");
    // Drops the events of the setup, so the emptiness check at the end speaks for the refused
    // calls alone.
    h.events().clear();

    struct Case {
        const char* command;
        // An owning string, because some rows splice the id in at run time and a pointer into that
        // temporary would dangle.
        std::string payload;
        const char* text;
    } cases[] = {
        // The command's own texts, unchanged.
        {"todo_create", R"({"goalId":)" + id + R"(,"text":"x"})", "目标不存在"},
        {"goal_get", R"({"id":424242})", "目标不存在"},
        {"todo_create_batch", R"({"goalId":)" + id + R"(,"texts":[]})", "待办内容不能为空"},
        // Refused before the body: nothing stored, nothing emitted.
        {"goal_create", R"({"description":"d"})",
         "invalid args `title` for command `goal_create`: command goal_create missing required "
         "key title"},
        {"goal_create", R"({"title":"t","parentId":1.0})",
         "invalid args `parentId` for command `goal_create`: invalid type: floating point "
         "`1.0`, expected i64"},
        {"todo_set_status", R"({"id":1,"done":"true"})",
         "invalid args `done` for command `todo_set_status`: invalid type: string \"true\", "
         "expected a boolean"},
        {"Goal_create", R"({"title":"t"})", "Command Goal_create not found"},
    };
    for (const auto& c : cases) {
        Answer a = h.call(c.command, c.payload);
        EXPECT_FALSE(a.ok) << c.command;
        EXPECT_EQ(a.value, c.text) << c.command << " " << c.payload;
    }
    EXPECT_TRUE(h.events().recorded().empty());
    // The deleted goal is not counted, and the refused goal_create calls left no goal behind.
    EXPECT_EQ(json_dump(ok(h, "goal_counts", "{}")),
              R"({"all":0,"active":0,"paused":0,"completed":0,"archived":0})");
}

}  // namespace
}  // namespace fennimar
