// Result views: member names, order, JSON types and nulls, as the pages read them.

#include <gtest/gtest.h>

#include <limits>

#include "ipc/answer.h"
#include "ipc/views.h"

namespace fennimar {
namespace {

// Views are compared as text, so a member out of order or a number written in another form fails
// too.
std::string dump(const Json& j) {
    return json_dump(j);
}

TEST(IpcViews, ObjectsHaveEveryMemberInOrder) {
    // The empty item list has to come out as [], never as null.
    DigestWithItems digest{{7, "2026-01-05T01:00:00Z", DigestTrigger::Manual,
                            DigestStatus::Generated, 0, "2026-01-05T01:00:01Z"},
                           {}};
    // An absent key hint stays in the object as null instead of being left out.
    ProviderView provider{3, "DeepSeek", "deepseek", "https://x", "m", true, false, std::nullopt};
    SyncStatus logged_out{false, std::nullopt, std::nullopt, 3600};
    // JSON has no NaN, so this ratio must be written as null; the default PinState further down
    // shows an ordinary 0.5.
    PinState pin{PinMode::DockedLeft, false, std::nullopt, std::numeric_limits<double>::quiet_NaN(),
                 4};
    // Each case pairs a view with its exact text. The req_id is the largest unsigned 64-bit value,
    // so a detour through a signed integer or a double would change its digits. A phone that is an
    // empty string stays "", while an absent one is null, as is an absent AuthState as a whole.
    const std::pair<Json, const char*> cases[] = {
        {to_json(digest),
         R"({"id":7,"generated_at":"2026-01-05T01:00:00Z","trigger_type":"manual","status":"generated","item_count":0,"created_at":"2026-01-05T01:00:01Z","items":[]})"},
        {to_json(provider),
         R"({"id":3,"name":"DeepSeek","provider_type":"deepseek","base_url":"https://x","model":"m","is_default":true,"enabled":false,"key_hint":null})"},
        {to_json(logged_out),
         R"({"logged_in":false,"phone":null,"last_ok_at":null,"interval_secs":3600})"},
        {to_json(pin),
         R"({"mode":"docked_left","peeking":false,"dock_monitor":null,"dock_y_ratio":null,"drag_session_id":4})"},
        {to_json(PinState{}),
         R"({"mode":"expanded","peeking":false,"dock_monitor":null,"dock_y_ratio":0.5,"drag_session_id":0})"},
        {to_json(PinGoal{1, "读书", "active", 2}),
         R"({"id":1,"title":"读书","status":"active","open_todos":2})"},
        {to_json(ReminderSettings{true, 1, 9, 14, 3, 30}),
         R"({"enabled":true,"weekday":1,"hour":9,"idle_days":14,"due_soon_days":3,"paused_days":30})"},
        {to_json(ReportStart{false, 18446744073709551615u, true}),
         R"({"empty":false,"req_id":18446744073709551615,"truncated":true})"},
        {to_json(ParsedCapture{"p", {}}), R"({"progress":"p","todos":[]})"},
        {to_json(AuthState{"u1", ""}), R"({"user_id":"u1","phone":""})"},
        {to_json(SyncResult{2, 3}), R"({"pushed":2,"pulled":3})"},
        {to_json(std::optional<AuthState>{}), "null"},
    };
    // EXPECT_EQ carries on after a mismatch, so one run shows every view that differs.
    for (const auto& [json, text] : cases) EXPECT_EQ(dump(json), text);
}

TEST(IpcViews, AnswerForms) {
    // A success without a value still answers with JSON null.
    EXPECT_EQ(dump(answer_from(Result<void>{}).value), "null");
    EXPECT_EQ(dump(answer_from(Result<std::int64_t>{-3}).value), "-3");
    EXPECT_EQ(dump(answer_from(Result<std::string>{"a\"\\\n目"}).value), R"("a\"\\\n目")");
    EXPECT_EQ(dump(answer_from(Result<std::vector<std::int64_t>>{}).value), "[]");
    // A failure clears ok and carries its message as a bare JSON string, not wrapped in an object.
    auto error = answer_from(Result<bool>{fail(std::string("目标不存在"))});
    EXPECT_FALSE(error.ok);
    EXPECT_EQ(dump(error.value), R"("目标不存在")");
}

}  // namespace
}  // namespace fennimar
