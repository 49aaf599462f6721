// The weekly report: the budget, grouping and labels, the report commands as the pages call them,
// and the stream task against the fake chat service (pieces, lines, errors, cancel).

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "ai/report_commands.h"
#include "ai/report_stream.h"
#include "common/json.h"
#include "common/utf8.h"
#include "fakes/fake_model_server.h"
#include "support/test_http.h"
#include "support/command_harness.h"
#include "support/recording_emitter.h"
#include "support/temp_dir.h"

namespace fennimar {
namespace {

using test::CommandHarness;
using test::FakeModelServer;
using test::FakePiece;
using test::FakeReply;
using std::chrono::milliseconds;

// The goal's title is made from its id, so goal 2 is expected as "目标2" in the group checks.
ReportRow row(std::int64_t goal, std::string text, std::string created = "2024-03-10T16:30:00Z",
              std::optional<std::string> sub = std::nullopt) {
    return ReportRow{goal, "目标" + std::to_string(goal), std::move(sub), std::move(text), std::move(created)};
}

class LocalZone {
  public:
    // The member is set up before the constructor body runs, so TZ already holds the rule when
    // tzset reads it. The call is needed because functions such as localtime_r need not read TZ
    // again by themselves.
    explicit LocalZone(const char* rule) : env_("TZ", std::string(rule)) { tzset(); }
    ~LocalZone() { tzset(); }

  private:
    test::ScopedEnv env_;
};

TEST(ReportBudget, CharactersNotBytesOldestDroppedLastKept) {
    // The limit is 24,000 characters: 12,000 + 12,000 stays whole, while 12,001 + 12,000 = 24,001
    // loses its oldest row and reports a cut. The last row is exempt: 30,000 alone passes with no
    // cut reported, and {10, 10, 30'000} drops both small rows and keeps the big one.
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // characters per row, oldest first
        std::size_t kept;
        bool truncated;
    } cases[] = {
        {"exactly the budget", {12'000, 12'000}, 2, false},
        {"one over", {12'001, 12'000}, 1, true},
        {"one long note passes whole", {30'000}, 1, false},
        {"the newest is never dropped", {10, 10, 30'000}, 1, true},
        {"empty", {}, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<ReportRow> rows;
        // Chinese characters: three bytes each, one character each.
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            std::string text;
            // Counted in bytes, the first case would come to 72,000 and be cut, so it fails if the
            // count ever goes by size().
            for (std::size_t k = 0; k < c.sizes[i]; ++k) text += "进";
            // The index becomes the last digit of the day, which tells the rows apart by time and
            // allows at most ten rows in a case.
            rows.push_back(row(1, text, "2024-03-1" + std::to_string(i) + "T00:00:00Z"));
        }
        // Taken before the call, because report_budget_apply shortens rows in place.
        const auto newest = rows.empty() ? std::string() : rows.back().created_at;
        EXPECT_EQ(report_budget_apply(rows), c.truncated) << c.name;
        ASSERT_EQ(rows.size(), c.kept) << c.name;
        if (!rows.empty()) {
            EXPECT_EQ(rows.back().created_at, newest) << c.name;
        }
    }
    EXPECT_EQ(utf8_char_count("十个汉字十个汉字十个"), 10u);
    // One letter and one four-byte sequence: five bytes, two characters.
    EXPECT_EQ(utf8_char_count("a\xF0\x9F\x94\x91"), 2u);
}

TEST(ReportGroups, OrderLabelsAndSubgoals) {
    // The sign in a POSIX zone rule is reversed, so CST-8 is eight hours ahead of UTC. That puts
    // 16:30Z on 10 March at 00:30 on the 11th, and 15:59:59Z at the last second of the 10th. The
    // zone has to be in place before the first label is made.
    LocalZone zone("CST-8");
    // The year is left out of a label: 16:00Z on 31 December 2024 is midnight on 1 January 2025
    // and gives "01-01". A text that is not in the T...Z form comes back unchanged, the empty one
    // too.
    struct Label {
        const char* created;
        const char* label;
    } labels[] = {
        {"2024-03-10T16:30:00Z", "03-11 周一"},  // Sunday in UTC, Monday at UTC+8
        {"2024-03-10T15:59:59Z", "03-10 周日"},
        {"2024-12-31T16:00:00Z", "01-01 周三"},
        {"2024-03-10 16:30:00", "2024-03-10 16:30:00"},
        {"", ""},
    };
    for (const auto& l : labels) EXPECT_EQ(report_date_label(l.created), l.label) << l.created;

    // Goal 2's oldest note is on Monday, goal 1's on Tuesday: goal 2 comes first.
    const std::vector<ReportRow> rows = {
        row(2, "周一的", "2024-03-11T01:00:00Z"),
        row(1, "周二的", "2024-03-12T01:00:00Z", "子目标"),
        row(2, "周三的", "2024-03-13T01:00:00Z"),
    };
    // The first and third rows join in one group although goal 1's row stands between them.
    // Entries keep the order of the rows, so the second entry of group 0 is Wednesday's.
    const auto groups = report_groups_in_order(rows);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].title, "目标2");
    ASSERT_EQ(groups[0].entries.size(), 2u);
    EXPECT_EQ(groups[0].entries[0].date_label, "03-11 周一");
    EXPECT_EQ(groups[0].entries[1].text, "周三的");
    // A row without a subgoal has no value here, which is not the same as an empty title.
    EXPECT_FALSE(groups[0].entries[0].subgoal_title);
    EXPECT_EQ(groups[1].entries[0].subgoal_title, "子目标");
    EXPECT_EQ(groups[1].entries[0].date_label, "03-12 周二");
}

TEST(SseLine, Kinds) {
    // The field name is case-sensitive and the blank after the colon is optional. A content of one
    // space is a piece, an empty one is not, and of several choices the first is used. An error
    // needs an object: its message is passed on, except that a status of 401 or a code of 429 puts
    // a fixed text in its place.
    struct Case {
        const char* line;
        int kind;  // 0 ignore, 1 done, 2 piece, 3 error
        const char* text;
    } cases[] = {
        {"", 0, ""},
        {"data", 0, ""},
        {": keep-alive", 0, ""},
        {"event: message", 0, ""},
        {"Data: [DONE]", 0, ""},
        {"data: [DONE]", 1, ""},
        {"data:[DONE]", 1, ""},
        {R"(data:{"choices":[{"delta":{"content":"甲"}}]})", 2, "甲"},
        {R"(data: {"choices":[{"delta":{"content":" "}}]})", 2, " "},
        {R"(data: {"choices":[{"delta":{"content":""}}]})", 0, ""},
        {R"(data: {"choices":[{"delta":{"content":null}}]})", 0, ""},
        {R"(data: {"choices":[{"delta":{}}]})", 0, ""},
        {R"(data: {"choices":[]})", 0, ""},
        {R"(data: {"choices":null})", 0, ""},
        {R"(data: {"choices":[{"delta":{"content":1}}]})", 0, ""},
        {R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", 2, "a"},
        {"data: not json", 0, ""},
        {R"(data: {"error":{"message":"quota exhausted","type":"x"}})", 3, "quota exhausted"},
        {R"(data: {"error":{"message":"bad key","status":401}})", 3, "API key 无效或无权限,请检查 key 是否正确"},
        {R"(data: {"error":{"message":"slow down","code":429}})", 3, "触发限流(429),多次重试仍失败,请稍后再试"},
        {R"(data: {"error":"text only"})", 0, ""},
    };
    for (const auto& c : cases) {
        const SseLine r = sse_line_parse(c.line);
        // The kind is the index of the variant's alternative, so reordering the alternatives of
        // SseLine changes what the numbers in the table mean.
        EXPECT_EQ(static_cast<int>(r.index()), c.kind) << c.line;
        // get_if gives null for another alternative, so the text column is compared for pieces and
        // errors and has no effect in rows of kind 0 or 1.
        if (auto* p = std::get_if<SsePiece>(&r)) {
            EXPECT_EQ(p->text, c.text) << c.line;
        }
        if (auto* e = std::get_if<SseError>(&r)) {
            EXPECT_EQ(e->message, c.text) << c.line;
        }
    }
}

// One task run against the fake service, with its events pumped from the main-thread queue.
struct StreamRun {
    FakeModelServer server;
    test::RecordingEmitter events;
    MainQueue main;
    ReportCtx ctx;

    // Runs the task to its end on this thread, against the fake service or `base_url`.
    void run(std::uint64_t req_id = 7, std::string base_url = {}) {
        // The default address gets "/v1" added here, while an address passed in is used as it
        // stands.
        if (base_url.empty()) base_url = server.url() + "/v1";
        // The task is called directly, without report_generate, so the running slot has to be
        // filled here with the same id. The tests then check that the task empties it.
        ctx.running.emplace().req_id = req_id;
        const LlmClient client = llm_client_new(test::test_http(), base_url, "m", "sk-test").value();
        stream_report_task(ReportServices{events, main, ctx, nullptr}, client,
                           ChatRequest{{chat_message_user("u")}, 2000, 0.4f}, req_id, {});
        // The task's events wait in the queue until this pump, so reading the emitter earlier
        // would miss them.
        main.pump();
    }
    // Joins the chunks, so a test can check the text without depending on how it was divided into
    // events.
    std::string texts() const {
        std::string out;
        for (const auto& e : events.recorded()) {
            if (e.event == "report://chunk") out += e.payload["text"].get<std::string>();
        }
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events.recorded()) out.push_back(e.event);
        return out;
    }
};

// Each piece has its own 20 ms wait, so the answer arrives in parts and a case can choose at which
// byte a line is cut.
FakeReply stream_of(std::vector<std::string> pieces) {
    FakeReply r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    for (auto& p : pieces) r.pieces.push_back(FakePiece{milliseconds(20), std::move(p)});
    return r;
}

FakeReply with_body(int status, std::string body) {
    FakeReply r = FakeReply::of_status(status);
    r.body = std::move(body);
    return r;
}

std::string data_line(const std::string& content) {
    // nlohmann reads a list of pairs that start with a string as an object and other lists as an
    // array; the extra braces therefore make choices an array of one object. The line ends in a
    // single LF, with no blank line after it.
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n";
}

TEST(ReportStream, LinesPiecesAndEnds) {
    const std::string han = data_line("汉字");
    // The cut falls after the first of three bytes, so neither piece is valid UTF-8 at that point
    // and decoding piece by piece would spoil the character. The search works because dump()
    // leaves non-ASCII text as bytes and does not escape it.
    const auto split = han.find("\xE6\xB1\x89") + 1;  // inside the first character
    struct Case {
        const char* name;
        FakeReply reply;
        std::string text;
        std::vector<std::string> ends;  // the events after the chunks
        std::string message;
    } cases[] = {
        {"a character split across pieces", stream_of({han.substr(0, split), han.substr(split), "data: [DONE]\n"}),
         "汉字", {"report://done"}, ""},
        {"CRLF lines and no blank after the colon",
         stream_of({"data:" + data_line("a").substr(6, data_line("a").size() - 7) + "\r\n\r\n", data_line("b"),
                    "data: [DONE]\r\n"}),
         "ab", {"report://done"}, ""},
        {"nothing after [DONE] is read", stream_of({data_line("a") + "data: [DONE]\n" + data_line("late"), data_line("later")}),
         "a", {"report://done"}, ""},
        {"a last line without LF is dropped", stream_of({data_line("a"), data_line("b").substr(0, data_line("b").size() - 1)}),
         "a", {"report://done"}, ""},
        {"an empty answer", FakeReply{}, "", {"report://done"}, ""},
        {"a whole JSON answer", FakeReply::chat("整段"), "", {"report://done"}, ""},
        {"a refused key", with_body(401, R"({"error":{"message":"bad"}})"), "",
         {"report://error"}, "API key 无效或无权限,请检查 key 是否正确"},
        {"a server error", FakeReply::of_status(503), "", {"report://error"}, "服务端错误(503),请稍后再试"},
        {"an error object is the only data line",
         stream_of({R"(data: {"error":{"message":"余额不足","type":"insufficient_quota"}})" "\n", "data: [DONE]\n"}), "",
         {"report://error"}, "余额不足"},
        {"an error object after some text", stream_of({data_line("a"), R"(data: {"error":{"message":"断了"}})" "\n"}),
         "a", {"report://error"}, "断了"},
    };
    for (auto& c : cases) {
        StreamRun s;
        s.server.push(c.reply);
        s.run();
        EXPECT_EQ(s.texts(), c.text) << c.name;
        auto names = s.names();
        // The number of chunks depends on how the pieces arrive, so they are taken out. What is
        // left has to match exactly, which also rules out a second end event.
        std::erase(names, std::string("report://chunk"));
        EXPECT_EQ(names, c.ends) << c.name;
        // Kept in a local because `last` refers into it.
        const auto recorded = s.events.recorded();
        const auto& last = recorded.back();
        EXPECT_EQ(last.payload["req_id"], 7) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(last.payload["message"], c.message) << c.name;
        }
        // The slot is freed after errors as well; left filled, it would make the next report be
        // refused as busy.
        EXPECT_FALSE(s.ctx.running) << c.name;
        // The request streams, with the report's own time-out and body.
        ASSERT_EQ(s.server.requests().size(), 1u) << c.name;
        EXPECT_EQ(s.server.requests()[0].path, "/v1/chat/completions");
        // The single request checked above holds for the 503 case too: a report is not tried again
        // after a server error.
        EXPECT_NE(s.server.requests()[0].body.find(R"("stream":true)"), std::string::npos);
    }
}

TEST(ReportStream, UnreachableServiceIsANetworkError) {
    StreamRun s;
    // Nothing listens on this port, so the connection fails before there is any answer.
    s.run(3, "http://127.0.0.1:" + std::to_string(test::unused_loopback_port()));
    EXPECT_FALSE(s.ctx.running);
    ASSERT_EQ(s.names(), std::vector<std::string>{"report://error"});
    // Only the start of the message is compared, as the rest is the detail of the failed
    // connection.
    EXPECT_TRUE(s.events.recorded()[0].payload["message"].get<std::string>().starts_with("网络错误:"));
}

TEST(ReportStream, PayloadsKeepTheirMemberOrder) {
    const std::string message = "断了";
    EXPECT_EQ(report_chunk_serialize(2, "x").dump(), R"({"req_id":2,"text":"x"})");
    EXPECT_EQ(report_end_serialize(2).dump(), R"({"req_id":2})");
    // Sorted keys would put message before req_id, so this fails if the payload is built with
    // nlohmann's default sorted object. Without the pointer, the member is left out altogether.
    EXPECT_EQ(report_end_serialize(2, &message).dump(), R"({"req_id":2,"message":"断了"})");
}

// The commands as the page calls them, with a report held open by the fake service.
struct ReportCommands : ::testing::Test {
    // The server outlives the harness, whose client keeps its connection open until it goes.
    FakeModelServer server;
    CommandHarness h;

    void SetUp() override {
        // Every test starts with one default provider that points at the fake server; without it
        // report_generate refuses. It gets id 1, which the test that deletes it relies on.
        ASSERT_TRUE(h.call("provider_create", Json{{"name", "n"}, {"providerType", "openai"}, {"baseUrl", server.url()},
                                                   {"model", "m"}, {"apiKey", "sk-1"}, {"isDefault", true}}
                                                  .dump())
                        .ok);
    }
    std::int64_t goal(const std::string& title) {
        return h.call("goal_create", Json{{"title", title}}.dump()).value["id"].get<std::int64_t>();
    }
    void note(std::int64_t g, const std::string& text) {
        // ASSERT_TRUE needs a function that returns void. A failure here ends this helper but not
        // the test that called it.
        ASSERT_TRUE(h.call("progress_create", Json{{"goalId", g}, {"rawText", text}, {"source", "main_window"}}.dump()).ok);
    }
    // The range runs from 2000 to 2999, so notes written during the test fall inside it. The call
    // answers while the stream is still running, and a refusal has its message as the value.
    Answer generate(std::vector<std::int64_t> ids, const std::string& start = "2000-01-01T00:00:00.000Z") {
        return h.call("report_generate", Json{{"goalIds", ids}, {"startUtc", start}, {"endUtc", "2999-01-01T00:00:00.000Z"},
                                              {"dateRangeLabel", "r"}, {"mode", "本周"}, {"style", ""}}
                                             .dump());
    }
    std::vector<std::string> report_events(std::uint64_t req_id) {
        // Events still on their way have to be recorded before the list is read.
        h.settle();
        std::vector<std::string> out;
        for (const auto& e : h.events().recorded()) {
            // The name is tested first, so req_id is looked up in report events alone; the id
            // keeps out those of other reports in the same test.
            if (e.event.starts_with("report://") && e.payload["req_id"] == req_id) out.push_back(e.event);
        }
        return out;
    }
    std::string report_text(std::uint64_t req_id) {
        h.settle();
        std::string out;
        for (const auto& e : h.events().recorded()) {
            if (e.event == "report://chunk" && e.payload["req_id"] == req_id) out += e.payload["text"].get<std::string>();
        }
        return out;
    }
};

TEST_F(ReportCommands, RefusalsIdsAndCancel) {
    const auto g = goal("写作");
    EXPECT_EQ(generate({}).value, "请至少选择一个目标");
    // A range without notes answers empty and uses up no id.
    EXPECT_EQ(generate({g}).value.dump(), R"({"empty":true,"req_id":0,"truncated":false})");
    note(g, "第一章");

    FakeReply held = FakeReply::sse({"甲", "乙"});
    // The answer is kept back until release(), so report 1 is still running while the busy refusal
    // and the cancel of another id are tried.
    held.held = true;
    server.push(held);
    EXPECT_EQ(generate({g}).value.dump(), R"({"empty":false,"req_id":1,"truncated":false})");
    // Busy: refused, and its id is used up.
    EXPECT_EQ(generate({g}).value, "已有一份汇报正在生成中,请稍候");
    // Another id is no error and changes nothing.
    EXPECT_TRUE(h.call("report_cancel", R"({"reqId":2})").ok);
    // Still refused, so the cancel for id 2 left report 1 running. This refusal uses up id 3.
    EXPECT_EQ(generate({g}).value, "已有一份汇报正在生成中,请稍候");
    server.release();
    // Pieces that come back to back reach the page joined.
    const auto events = report_events(1);
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
    // came.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "report://done");
    EXPECT_EQ(report_text(1), "甲乙");
    // The held report had id 1 and the two busy refusals took 2 and 3, which leaves 4 for this
    // one.
    EXPECT_EQ(generate({g}).value["req_id"], 4);
    EXPECT_EQ(report_events(4).back(), "report://done");
}

TEST_F(ReportCommands, NoProviderComesBeforeTheEmptyRange) {
    ASSERT_TRUE(h.call("provider_delete", R"({"id":1})").ok);
    const auto g = goal("写作");
    // The goal has no notes, so the empty answer would apply as well; the provider's message shows
    // which check comes first.
    EXPECT_EQ(generate({g}).value, "请先在「设置 · 大模型」中配置并启用一个默认模型");
}

TEST_F(ReportCommands, CancelMidStreamSendsNoEnd) {
    const auto g = goal("写作");
    note(g, "第一章");
    FakeReply slow = stream_of({data_line("甲")});
    // The second piece is due after 60 s, so the cancel falls between the two and the text "乙"
    // must not show up.
    slow.pieces.push_back(FakePiece{milliseconds(60'000), data_line("乙") + "data: [DONE]\n"});
    server.push(slow);
    const auto id = generate({g}).value["req_id"].get<std::uint64_t>();
    // Wait for the first piece, then stop.
    (void)h.main().pump_until(std::chrono::steady_clock::now() + milliseconds(10'000), [&] {
        // The wait gives up after 10 s. Its result is dropped because the check on the events
        // below fails if no chunk came.
        return std::ranges::any_of(h.events().recorded(), [](auto& e) { return e.event == "report://chunk"; });
    });
    EXPECT_TRUE(h.call("report_cancel", Json{{"reqId", id}}.dump()).ok);
    // A cancelled report sends neither done nor error, so whoever cancels it must not wait for an
    // end event.
    EXPECT_EQ(report_events(id), std::vector<std::string>{"report://chunk"});
    // The slot is free again at once.
    server.push(FakeReply::sse({"丙"}));
    // A cancel uses up no id, unlike a busy refusal.
    EXPECT_EQ(generate({g}).value["req_id"], id + 1);
    EXPECT_EQ(report_events(id + 1).back(), "report://done");
}

TEST_F(ReportCommands, StyleIsStoredTrimmed) {
    EXPECT_EQ(h.call("report_style_get").value, "");
    EXPECT_TRUE(h.call("report_style_set", R"({"style":"  按目标分组 "})").ok);
    EXPECT_EQ(h.call("report_style_get").value, "按目标分组");
    EXPECT_TRUE(h.call("report_style_set", R"({"style":" \u3000"})").ok);
    EXPECT_EQ(h.call("report_style_get").value, "");
}

}  // namespace
}  // namespace fennimar
