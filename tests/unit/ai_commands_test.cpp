// The AI assistance's commands as the pages call them (a real database, the in-memory credential
// store) and against the fake chat service: providers and their keys, provider tests, the
// model-backed goal commands and the background goal-summary job.

#include <gtest/gtest.h>

#include <string>

#include "ai/provider_commands.h"
#include "ai/summary_job.h"
#include "fakes/fake_model_server.h"
#include "support/command_harness.h"
#include "support/wait_until.h"

namespace fennimar {
namespace {

using test::CommandHarness;
using test::FakeModelServer;
using test::FakeReply;
using Json = nlohmann::ordered_json;

// Arguments for provider_create. The defaults describe a creation that succeeds, so a test passes
// just the field it wants to spoil or look for later.
std::string provider_args(const std::string& base_url, bool is_default = true, const std::string& key = "sk-0123456789",
                          const std::string& name = "DeepSeek", const std::string& type = "deepseek") {
    return Json{{"name", name}, {"providerType", type}, {"baseUrl", base_url}, {"model", "deepseek-chat"},
                {"apiKey", key}, {"isDefault", is_default}}
        .dump();
}

// Counts broadcasts with a null payload and ignores other events. The count runs from the
// harness's start, so tests that care about one step take it before and after and compare the
// difference.
int data_changed(CommandHarness& h) {
    int n = 0;
    for (const auto& e : h.events().recorded()) {
        if (e.event == "data-changed" && e.target == "*" && e.payload.is_null()) ++n;
    }
    return n;
}

// Returns the first column of the first row. The two markers keep a missing row and a NULL apart
// from an empty text, and a value that does not read as text is printed as an integer, so COUNT(*)
// compares as "1". The caller holds the lock through g.
std::string text_of(DbGuard& g, const std::string& sql) {
    auto st = g.conn().prepare(sql);
    if (!st || !*st->step()) return "<no row>";
    if (st->column_is_null(0)) return "<null>";
    if (auto text = st->column_text(0)) return *text;
    return std::to_string(st->column_i64(0).value());
}

// Takes the lock for one query and releases it on return, so the next command finds the database
// free.
std::string db_text(CommandHarness& h, const std::string& sql) {
    auto g = h.db().lock();
    return text_of(*g, sql);
}

// The answer goes through text into this file's ordered Json, which keeps the members in the order
// they were sent; the tests that compare a whole dump rely on that.
Json call_ok(CommandHarness& h, std::string_view cmd, const std::string& args = "{}") {
    auto a = h.call(cmd, args);
    EXPECT_TRUE(a.ok) << cmd << ": " << a.value.dump();
    return Json::parse(a.value.dump());
}

// A string error comes back without JSON quotes, so it compares directly with the message the page
// shows.
std::string call_err(CommandHarness& h, std::string_view cmd, const std::string& args = "{}") {
    auto a = h.call(cmd, args);
    EXPECT_FALSE(a.ok) << cmd << " answered " << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
}

std::int64_t new_goal(CommandHarness& h, const std::string& title, std::optional<std::int64_t> parent = std::nullopt) {
    Json args = {{"title", title}};
    // parentId is left out altogether for a top-level goal, not sent as null.
    if (parent) args["parentId"] = *parent;
    return call_ok(h, "goal_create", args.dump())["id"].get<std::int64_t>();
}

std::int64_t new_entry(CommandHarness& h, std::int64_t goal, const std::string& text) {
    return call_ok(h, "progress_create", Json{{"goalId", goal}, {"rawText", text}, {"source", "main_window"}}.dump())["id"]
        .get<std::int64_t>();
}

TEST(ProviderCommands, CreateListAndKeys) {
    CommandHarness h;
    // Both the base URL and the key are blank here, and the message is about the fields: they are
    // checked before the key.
    EXPECT_EQ(call_err(h, "provider_create", provider_args(" ", true, " ")), "名称、Base URL、模型名均不能为空");
    EXPECT_EQ(call_err(h, "provider_create", provider_args("https://x", true, " \u3000")), "API key 不能为空");
    // The type is not trimmed as the other fields are: " openai" with its leading space reaches
    // the database, which refuses it, hence the database prefix on the message.
    EXPECT_TRUE(call_err(h, "provider_create", provider_args("https://x", true, "k", "n", " openai"))
                    .starts_with("数据库错误: "));
    EXPECT_EQ(data_changed(h), 0);
    EXPECT_EQ(call_ok(h, "provider_list"), Json::array());

    const Json first = call_ok(h, "provider_create",
                               Json{{"name", " 深度 "}, {"providerType", "deepseek"}, {"baseUrl", " https://api.example.com/v1 "},
                                    {"model", " deepseek-chat "}, {"apiKey", "  sk-abcdef1234 "}, {"isDefault", true}}
                                   .dump());
    // Every padded field comes back trimmed, and the hint shows the last four characters of the
    // trimmed key, 1234. The whole text is compared, so renaming, adding or reordering a member
    // fails here.
    EXPECT_EQ(first.dump(),
              R"({"id":1,"name":"深度","provider_type":"deepseek","base_url":"https://api.example.com/v1","model":"deepseek-chat","is_default":true,"enabled":true,"key_hint":"••••••••1234"})");
    // The key itself sits in the credential store under "provider-" and the row's id; the row
    // keeps that name as a reference.
    EXPECT_EQ(*h.credentials().read("provider-1").value(), "sk-abcdef1234");
    EXPECT_EQ(db_text(h, "SELECT api_key_ref FROM provider_config WHERE id = 1"), "provider-1");

    // A second default takes the flag; the list is in id order whatever the flag.
    call_ok(h, "provider_create", provider_args("https://b", true, "abc"));
    const Json list = call_ok(h, "provider_list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["is_default"], false);
    EXPECT_EQ(list[1]["is_default"], true);
    EXPECT_EQ(list[1]["key_hint"], "••••");
    EXPECT_EQ(data_changed(h), 2);

    // Taking the key away behind the commands' back leaves a row without a key. Its hint is then
    // null, which differs from the "" of an empty key.
    ASSERT_TRUE(h.credentials().remove("provider-2"));
    EXPECT_TRUE(call_ok(h, "provider_list")[1]["key_hint"].is_null());
}

TEST(ProviderCommands, KeyHints) {
    // Keys of one to four characters give four bullets and show nothing of the key; longer ones
    // give eight bullets and the last four characters. Characters are counted, not bytes: the
    // five-character Chinese key loses its first one, and an emoji of four bytes counts as one.
    struct Case {
        std::string key;
        std::optional<std::string> hint;
    } cases[] = {
        {"", ""},
        {"abc", "••••"},
        {"abcd", "••••"},
        {"abcde", "••••••••bcde"},
        {"密钥一二三", "••••••••钥一二三"},
        {"sk-\xF0\x9F\x94\x91\xF0\x9F\x94\x91xy", "••••••••\xF0\x9F\x94\x91\xF0\x9F\x94\x91xy"},
    };
    for (const auto& c : cases) EXPECT_EQ(provider_key_hint(c.key), c.hint) << c.key;
}

// A creation whose key cannot be stored leaves nothing behind: no row, and the previous default
// still default.
TEST(ProviderCommands, FailedKeyWriteUndoesTheCreation) {
    CommandHarness h;
    call_ok(h, "provider_create", provider_args("https://a", true));
    // Taken after the first creation, so the comparison below covers the failed one alone.
    const int events = data_changed(h);
    h.credentials().fail_with(CredentialError{"keyring locked"});
    EXPECT_EQ(call_err(h, "provider_create", provider_args("https://b", true)), "凭据管理器访问失败: keyring locked");
    EXPECT_EQ(data_changed(h), events);
    // The store has to work again before the list is read, because the key hints come from it.
    h.credentials().fail_with(std::nullopt);
    const Json list = call_ok(h, "provider_list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["is_default"], true);
    EXPECT_EQ(db_text(h, "SELECT COUNT(*) FROM provider_config"), "1");

    // Update and delete have to be undone as well. The update changes both the base URL and the
    // key, so the two checks at the end show that neither half was kept, and that the failed
    // delete left the row in place.
    h.credentials().fail_with(CredentialError{"keyring locked"});
    const std::string update = Json{{"id", 1}, {"name", "n"}, {"baseUrl", "https://c"}, {"model", "m"},
                                    {"apiKey", "new-key"}, {"enabled", true}}
                                   .dump();
    EXPECT_EQ(call_err(h, "provider_update", update), "凭据管理器访问失败: keyring locked");
    EXPECT_EQ(call_err(h, "provider_delete", R"({"id":1})"), "凭据管理器访问失败: keyring locked");
    h.credentials().fail_with(std::nullopt);
    EXPECT_EQ(db_text(h, "SELECT base_url FROM provider_config WHERE id = 1"), "https://a");
    EXPECT_EQ(*h.credentials().read("provider-1").value(), "sk-0123456789");
}

TEST(ProviderCommands, UpdateDefaultAndDelete) {
    CommandHarness h;
    call_ok(h, "provider_create", provider_args("https://a", true, "key-one-1111"));
    call_ok(h, "provider_create", provider_args("https://b", false, "key-two-2222"));
    // key is a Json value so that a test can pass null as well as text. No provider type is sent:
    // an update cannot change it, which the joined row below confirms.
    auto update = [](std::int64_t id, Json key, bool enabled) {
        return Json{{"id", id}, {"name", " A "}, {"baseUrl", "https://a2"}, {"model", "m2"}, {"apiKey", key}, {"enabled", enabled}}
            .dump();
    };
    EXPECT_EQ(call_err(h, "provider_update", update(9, nullptr, true)), "模型配置不存在");
    EXPECT_EQ(call_err(h, "provider_update", Json{{"id", 1}, {"name", ""}, {"baseUrl", "x"}, {"model", "m"},
                                                  {"apiKey", nullptr}, {"enabled", true}}
                                                 .dump()),
              "名称、Base URL、模型名均不能为空");
    // Null and a blank text both mean "keep the stored key", so an edit form need not know the key
    // to save the other fields.
    for (Json keep : {Json(nullptr), Json("   ")}) {
        call_ok(h, "provider_update", update(1, keep, true));
        EXPECT_EQ(*h.credentials().read("provider-1").value(), "key-one-1111");
    }
    call_ok(h, "provider_update", update(1, " key-new-9999 ", true));
    EXPECT_EQ(*h.credentials().read("provider-1").value(), "key-new-9999");
    EXPECT_EQ(db_text(h, "SELECT name || '|' || base_url || '|' || model || '|' || provider_type FROM provider_config WHERE id = 1"),
              "A|https://a2|m2|deepseek");

    // Disabling the default clears its flag; no other row becomes default.
    call_ok(h, "provider_update", update(1, nullptr, false));
    EXPECT_EQ(db_text(h, "SELECT COUNT(*) FROM provider_config WHERE is_default = 1"), "0");
    EXPECT_EQ(db_text(h, "SELECT enabled FROM provider_config WHERE id = 1"), "0");

    // Set default on the disabled row enables it.
    EXPECT_EQ(call_err(h, "provider_set_default", R"({"id":7})"), "模型配置不存在");
    call_ok(h, "provider_set_default", R"({"id":1})");
    // || joins texts in SQL, so "11" means that is_default and enabled are both 1; it is not a
    // logical or.
    EXPECT_EQ(db_text(h, "SELECT is_default || enabled FROM provider_config WHERE id = 1"), "11");

    const int before = data_changed(h);
    call_ok(h, "provider_delete", R"({"id":1})");
    // Deleting the row takes its key out of the store too, so no key is left without a provider.
    EXPECT_FALSE(h.credentials().read("provider-1").value().has_value());
    call_ok(h, "provider_delete", R"({"id":42})");  // no row: still success and an event
    EXPECT_EQ(data_changed(h), before + 2);
    EXPECT_EQ(call_ok(h, "provider_list").size(), 1u);
}

// --- model-backed commands against the fake service ------------------------------------------

struct ModelFixture {
    // Declared before the harness and so destroyed after it: the service is still there while the
    // harness shuts down.
    FakeModelServer server;
    CommandHarness h;

    // The base URL ends in a slash on purpose; the path check in ProviderTests expects it to be
    // joined without doubling the slash.
    void provider(bool is_default = true) { call_ok(h, "provider_create", provider_args(server.url() + "/v1/", is_default)); }
    // The user text of the n-th request the service received.
    std::string user_text(std::size_t n = 0) {
        // Message 0 holds the system prompt and message 1 the user text. Requests are numbered
        // from the fixture's start, so a test's second model call is n = 1.
        return Json::parse(server.requests().at(n).body)["messages"][1]["content"].get<std::string>();
    }
    std::string system_text(std::size_t n = 0) {
        return Json::parse(server.requests().at(n).body)["messages"][0]["content"].get<std::string>();
    }
};

TEST(ModelCommands, DefaultClientFailures) {
    ModelFixture f;
    const std::string parse = R"({"text":"读书"})";
    EXPECT_EQ(call_err(f.h, "progress_parse", parse), "请先在「设置 · 大模型」中配置并启用一个默认模型");
    // An enabled provider that is not the default is not picked up in its place; the message is
    // the same as with no provider at all.
    f.provider(false);
    EXPECT_EQ(call_err(f.h, "progress_parse", parse), "请先在「设置 · 大模型」中配置并启用一个默认模型");
    call_ok(f.h, "provider_set_default", R"({"id":1})");
    ASSERT_TRUE(f.h.credentials().remove("provider-1"));
    EXPECT_EQ(call_err(f.h, "progress_parse", parse), "未找到该模型的 API key,请在设置中重新填写");
    // A store that fails is reported differently from a store that works but has no key, because
    // the user has to mend something else.
    f.h.credentials().fail_with(CredentialError{"no keyring"});
    EXPECT_EQ(call_err(f.h, "progress_parse", parse), "凭据管理器访问失败: no keyring");
    // All four failures come before a request is sent.
    EXPECT_TRUE(f.server.requests().empty());
}

TEST(ModelCommands, ProviderTests) {
    ModelFixture f;
    EXPECT_EQ(call_err(f.h, "provider_test", R"({"id":1})"), "模型配置不存在");
    f.provider(false);
    // Disables the provider and, with a null key, leaves the stored key alone, so the test below
    // still has one to send.
    call_ok(f.h, "provider_update", Json{{"id", 1}, {"name", "n"}, {"baseUrl", f.server.url() + "/v1/"}, {"model", "m"},
                                         {"apiKey", nullptr}, {"enabled", false}}
                                        .dump());
    EXPECT_TRUE(call_ok(f.h, "provider_test", R"({"id":1})").is_null());  // disabled: tested all the same
    EXPECT_EQ(f.server.requests().back().path, "/v1/chat/completions");
    EXPECT_EQ(*f.server.requests().back().header("Authorization"), "Bearer sk-0123456789");

    const auto test_config = [&](const std::string& key) {
        return Json{{"baseUrl", f.server.url() + "/"}, {"model", "m"}, {"apiKey", key}}.dump();
    };
    EXPECT_EQ(call_err(f.h, "provider_test_config", test_config("  ")), "未找到该模型的 API key,请在设置中重新填写");
    // The count is still the one from provider_test: a blank typed key is refused without asking
    // the service.
    EXPECT_EQ(f.server.requests().size(), 1u);
    f.server.push(FakeReply::of_status(401));
    EXPECT_EQ(call_err(f.h, "provider_test_config", test_config("bad")), "API key 无效或无权限,请检查 key 是否正确");
    // A pushed reply serves one request. The 401 is used up, so this call gets the fake's own
    // default answer and succeeds.
    EXPECT_TRUE(call_ok(f.h, "provider_test_config", test_config(" typed ")).is_null());
    // The base URL had no /v1 this time and none is added: the path is joined to whatever the user
    // typed.
    EXPECT_EQ(f.server.requests().back().path, "/chat/completions");
    EXPECT_EQ(*f.server.requests().back().header("Authorization"), "Bearer typed");
}

TEST(ModelCommands, ProgressParseKeepsTheFirstTenTodos) {
    ModelFixture f;
    // No provider exists yet, but the message is about the text, so blank input is caught first.
    EXPECT_EQ(call_err(f.h, "progress_parse", R"({"text":" \u3000 "})"), "请先输入要解析的内容");
    f.provider();

    Json twelve = Json::array();
    // Entries 4, 8 and 12 are blank. Nine remain once they are dropped, which is under the limit
    // of ten, so 待办11 survives; cutting to ten before dropping the blanks would have lost it.
    for (int i = 1; i <= 12; ++i) twelve.push_back(i % 4 == 0 ? " " : " 待办" + std::to_string(i) + " ");
    // The reply is wrapped in a Markdown code fence, as chat models often do, and must be read all
    // the same.
    f.server.push(FakeReply::chat("```json\n" + Json{{"progress", " 读完了 "}, {"todos", twelve}}.dump() + "\n```"));
    const Json a = call_ok(f.h, "progress_parse", R"({"text":"  读完了,明天写笔记 ","existingTodos":["写笔记"," "]})");
    EXPECT_EQ(a["progress"], "读完了");
    EXPECT_EQ(a["todos"], Json({"待办1", "待办2", "待办3", "待办5", "待办6", "待办7", "待办9", "待办10", "待办11"}));
    EXPECT_EQ(f.user_text(), "待拆分文本:\n读完了,明天写笔记\n\n已有待办(用户已手动输入,不要重复输出):\n1. 写笔记");
    EXPECT_EQ(f.server.requests()[0].body.substr(0, 17), "{\"max_tokens\":800");

    Json fifteen = Json::array();
    for (int i = 1; i <= 15; ++i) fifteen.push_back("t" + std::to_string(i));
    f.server.push(FakeReply::chat("结果:" + Json{{"todos", fifteen}}.dump()));
    const Json b = call_ok(f.h, "progress_parse", R"({"text":"x","existingTodos":null})");
    EXPECT_EQ(b.dump(), R"({"progress":"","todos":["t1","t2","t3","t4","t5","t6","t7","t8","t9","t10"]})");
    // With existingTodos null the prompt has no heading for them either.
    EXPECT_EQ(f.user_text(1), "待拆分文本:\nx");

    f.server.push(FakeReply::chat("没有 JSON"));
    EXPECT_EQ(call_err(f.h, "progress_parse", R"({"text":"x"})"),
              "解析模型返回的 JSON 失败:expected value at line 1 column 1");
    EXPECT_EQ(data_changed(f.h), 1);  // the provider's creation only
}

TEST(ModelCommands, ProgressDistillStates) {
    ModelFixture f;
    const std::int64_t goal = new_goal(f.h, "读书");
    const std::int64_t entry = new_entry(f.h, goal, "读完第三章");
    const std::string args = Json{{"entryId", entry}}.dump();
    // Joins status and summary in one text, with "-" for a NULL summary, so one comparison covers
    // both columns.
    const auto status = [&] {
        return db_text(f.h, "SELECT summary_status || '|' || IFNULL(summary, '-') FROM progress_entry WHERE id = " +
                                std::to_string(entry));
    };

    // Without a provider the entry is left alone.
    EXPECT_EQ(call_err(f.h, "progress_distill", args), "请先在「设置 · 大模型」中配置并启用一个默认模型");
    EXPECT_EQ(status(), "none|-");
    f.provider();
    // Counted after the provider's creation, which emits an event of its own.
    int events = data_changed(f.h);

    f.server.push(FakeReply::chat("  【完成了什么】读完  "));
    const Json done = call_ok(f.h, "progress_distill", args);
    EXPECT_EQ(done["summary_status"], "done");
    EXPECT_EQ(done["summary"], "【完成了什么】读完");
    EXPECT_FALSE(done["summary_generated_at"].is_null());
    EXPECT_EQ(data_changed(f.h), events + 2);  // pending, then done
    EXPECT_TRUE(f.system_text().starts_with("你是一名务实的项目进展助理。"));
    EXPECT_EQ(f.user_text(), "目标标题:读书\n目标描述:(未填写)\n\n本周进展原文:\n1. 读完第三章");

    // A second run clears the summary while it runs; a model failure leaves it failed and empty.
    events = data_changed(f.h);
    // 403 gives the same message as the 401 in the provider tests.
    f.server.push(FakeReply::of_status(403));
    EXPECT_EQ(call_err(f.h, "progress_distill", args), "API key 无效或无权限,请检查 key 是否正确");
    EXPECT_EQ(status(), "failed|-");
    EXPECT_EQ(data_changed(f.h), events + 2);

    call_ok(f.h, "progress_delete", Json{{"id", entry}}.dump());
    // A deleted entry is answered just like an id that does not exist.
    EXPECT_EQ(call_err(f.h, "progress_distill", args), "进展不存在");
    EXPECT_EQ(call_err(f.h, "progress_distill", R"({"entryId":999})"), "进展不存在");
}

TEST(ModelCommands, GoalSummarizeTexts) {
    ModelFixture f;
    const std::int64_t top = new_goal(f.h, "长期目标");
    // With no provider set up, this message shows that the goal's progress is checked before the
    // model is looked for.
    EXPECT_EQ(call_err(f.h, "goal_summarize", Json{{"goalId", top}}.dump()), "该目标还没有进展,无法生成总结");
    EXPECT_EQ(call_err(f.h, "goal_summarize", R"({"goalId":999})"), "目标不存在");

    const std::int64_t sub_a = new_goal(f.h, "子A", top);
    const std::int64_t sub_b = new_goal(f.h, "子B", top);
    new_entry(f.h, sub_a, "a1");
    new_entry(f.h, sub_a, "a2");
    new_goal(f.h, "子C", top);  // no entries: no section
    const std::int64_t own = new_entry(f.h, top, "自己的");
    // The goal's own entry is deleted again, so the prompt must show the placeholder for its own
    // progress while the sub-goal's section remains. 子B has no entry yet and gets no section, like
    // 子C.
    call_ok(f.h, "progress_delete", Json{{"id", own}}.dump());
    f.provider();

    f.server.push(FakeReply::chat("\n 候选总结 \n"));
    EXPECT_EQ(call_ok(f.h, "goal_summarize", Json{{"goalId", top}}.dump()), "候选总结");
    EXPECT_EQ(f.user_text(),
              "目标标题:长期目标\n目标描述:(未填写)\n\n全部进展原文:\n(本周暂无进展记录)\n\n"
              "各子目标进展(分节,仅供并入整体总结,不要单独罗列):\n\n[子目标] 子A\n1. a1\n2. a2");
    // The command returns a candidate and stores nothing; the text reaches the goal through
    // goal_summary_adopt.
    EXPECT_EQ(db_text(f.h, "SELECT ai_summary_status FROM goal WHERE id = " + std::to_string(top)), "none");

    new_entry(f.h, sub_b, "b1");
    call_ok(f.h, "goal_summarize", Json{{"goalId", sub_b}}.dump());
    EXPECT_EQ(f.user_text(1), "目标标题:子B\n目标描述:(未填写)\n\n全部进展原文:\n1. b1");
}

// The page shows the candidate and adopts exactly that text: a model that writes past the
// summary limit must not make the adoption fail. Cut by characters, a character outside the BMP
// counting once, after the blanks around the reply are gone.
TEST(ModelCommands, ALongSummaryIsCutSoThatThePageCanAdoptIt) {
    ModelFixture f;
    const std::int64_t goal = new_goal(f.h, "长文");
    new_entry(f.h, goal, "写了很多");
    f.provider();
    std::string long_reply = "  ";
    for (int i = 0; i < 3999; ++i) long_reply += "字";
    long_reply += "😀";
    for (int i = 0; i < 501; ++i) long_reply += "b";  // 4,501 characters in all
    // Skips the two leading spaces and counts in bytes: 3999 characters of 3 bytes and one emoji
    // of 4 make 12,001 bytes, which is exactly 4,000 characters. Counting UTF-16 units would make
    // the emoji two and cut in the middle of it.
    std::string first_4000 = long_reply.substr(2, 3999 * 3 + 4);
    f.server.push(FakeReply::chat(long_reply));

    const Json answer = call_ok(f.h, "goal_summarize", Json{{"goalId", goal}}.dump());
    ASSERT_TRUE(answer.is_string());
    EXPECT_EQ(answer.get<std::string>(), first_4000);
    EXPECT_TRUE(call_ok(f.h, "goal_summary_adopt", Json{{"goalId", goal}, {"summary", answer}}.dump()).is_null());
    EXPECT_EQ(db_text(f.h, "SELECT ai_summary FROM goal WHERE id = " + std::to_string(goal)), first_4000);
    EXPECT_EQ(db_text(f.h, "SELECT ai_summary_status FROM goal WHERE id = " + std::to_string(goal)), "done");
    // What the model wrote whole would be refused.
    EXPECT_EQ(call_err(f.h, "goal_summary_adopt", Json{{"goalId", goal}, {"summary", long_reply}}.dump()),
              "总结内容不能超过 4000 字");
}

// --- the goal-summary job ----------------------------------------------------------------------

struct JobFixture : ModelFixture {
    JobFixture() {
        // Registers the background job, which new_entry sets off in the tests below. The jobs
        // share the harness's state, events and tasks, so their changes show up in the same
        // counts.
        h.state().manage<SummaryJobs>(std::make_shared<GoalSummaryJobs>(h.state(), h.events(), h.main(), h.tasks()));
    }
    // Call this before reading what a job wrote or how many events it emitted, since the job runs
    // in the background.
    void settle() { h.settle(); }
    std::string summary(std::int64_t goal) {
        return db_text(h, "SELECT ai_summary_status || '|' || IFNULL(ai_summary, '-') FROM goal WHERE id = " +
                              std::to_string(goal));
    }
};

TEST(GoalSummaryJob, StatesAndSilentFailures) {
    JobFixture f;
    const std::int64_t goal = new_goal(f.h, "读书");

    // No provider: nothing changes and the job emits nothing.
    int events = data_changed(f.h);
    new_entry(f.h, goal, "第一章");
    f.settle();
    EXPECT_EQ(f.summary(goal), "none|-");
    EXPECT_EQ(data_changed(f.h), events + 1);  // the entry's own event

    // No summary yet: the whole-goal request; pending, then done.
    f.provider();
    events = data_changed(f.h);
    f.server.push(FakeReply::chat(" \u3000新总结\n"));
    new_entry(f.h, goal, "第二章");
    f.settle();
    EXPECT_EQ(f.summary(goal), "done|新总结");
    // One event for the entry, one for pending and one for done.
    EXPECT_EQ(data_changed(f.h), events + 3);
    EXPECT_TRUE(f.system_text().starts_with("你是一名帮助用户回顾长期目标的助理。"));
    // The first chapter was written while no provider existed, yet it is in the prompt: the job
    // reads the goal's entries afresh, not just the one that set it off.
    EXPECT_EQ(f.user_text(), "目标标题:读书\n目标描述:(未填写)\n\n全部进展原文:\n1. 第一章\n2. 第二章");

    // With a summary: the merge request over every live entry; a model failure keeps the text.
    f.server.push(FakeReply::of_status(401));
    new_entry(f.h, goal, "第三章");
    f.settle();
    // Unlike progress_distill, which clears the old summary, the job keeps the last good text
    // beside the failed status.
    EXPECT_EQ(f.summary(goal), "failed|新总结");
    EXPECT_TRUE(f.system_text(1).starts_with("你是一名帮助用户维护目标总结的助理。"));
    EXPECT_EQ(f.user_text(1), "目标标题:读书\n目标描述:(未填写)\n\n已有总结:\n新总结\n\n新增进展原文:\n1. 第一章\n2. 第二章\n3. 第三章");

    // A sub-goal's entry refreshes the sub-goal only.
    const std::int64_t sub = new_goal(f.h, "子目标", goal);
    f.server.push(FakeReply::chat("子总结"));
    new_entry(f.h, sub, "子进展");
    f.settle();
    EXPECT_EQ(f.summary(sub), "done|子总结");
    // The parent still shows the failure from before, so the sub-goal's entry started no run for
    // it.
    EXPECT_EQ(f.summary(goal), "failed|新总结");
}

TEST(GoalSummaryJob, AGoalDeletedMeanwhileGetsNothingWritten) {
    JobFixture f;
    f.provider();
    const std::int64_t goal = new_goal(f.h, "读书");
    FakeReply held = FakeReply::chat("迟到的总结");
    // A held reply keeps the job waiting for the model until release(), which gives the test time
    // to delete the goal in between.
    held.held = true;
    f.server.push(held);
    new_entry(f.h, goal, "进展");
    // The request must have arrived before the delete. Otherwise the goal could be gone before the
    // job starts, and the late answer would not be tested.
    ASSERT_TRUE(test::wait_until([&] { return !f.server.requests().empty(); })) << "the summary was never asked for";
    call_ok(f.h, "goal_delete", Json{{"id", goal}}.dump());
    // Released before settling, because the job cannot finish while its reply is held.
    f.server.release();
    f.settle();
    // The row can still be read after goal_delete, or this would be "<no row>"; what counts is
    // that the late text is not in it.
    EXPECT_EQ(f.summary(goal), "pending|-");  // marked before the delete; nothing after it
}

}  // namespace
}  // namespace fennimar
