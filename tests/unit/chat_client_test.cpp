// The chat-completion client against the fake service: what it sends, how it reads answers,
// when it retries and how long it waits, and what a user sees for each failure.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "ai/chat_client.h"
#include "ai/prompts.h"
#include "ai/report_stream.h"
#include "common/utf8.h"
#include "fakes/fake_model_server.h"
#include "support/test_http.h"
#include "support/wait_until.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;
using test::FakeModelServer;
using test::FakeReply;

// A client of the fake service whose back-off waits are recorded instead of slept.
struct RecordedClient {
    LlmClient client;
    // Shared because the retry_wait callback keeps its own copy of the pointer: the client and the
    // test then see one list, even after the struct is moved or returned.
    std::shared_ptr<std::vector<long>> waits = std::make_shared<std::vector<long>>();
};

// Builds the client through llm_client_new and then replaces its time-out and its waiting.
// base_url has to be one the constructor accepts, since the result is dereferenced right after the
// check.
RecordedClient client_for(const std::string& base_url, std::chrono::milliseconds timeout = 5s) {
    auto made = llm_client_new(test::test_http(), base_url, "gpt-test", "sk-secret-key");
    EXPECT_TRUE(made.has_value());
    RecordedClient rc{std::move(*made)};
    rc.client.http = rc.client.http.with_timeout(timeout);
    // Notes the requested wait in milliseconds and returns at once. Returning true lets the client
    // go on to its next attempt; the stop token plays no part here.
    rc.client.retry_wait = [waits = rc.waits](std::stop_token, std::chrono::milliseconds d) {
        waits->push_back(static_cast<long>(d.count()));
        return true;
    };
    return rc;
}

ChatRequest hello_request() {
    ChatRequest r;
    r.messages = {chat_message_user("hello")};
    r.temperature = 0.2f;
    return r;
}

FakeReply status(int code, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
    FakeReply r;
    r.status = code;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

FakeReply ok_body(std::string body) {
    return status(200, std::move(body));
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One row of the table below: the replies the server gives in turn, and what the caller, the
// server and the wait recorder must have seen afterwards.
struct EdgeCase {
    const char* name;
    std::vector<FakeReply> replies;
    // The reply text on success, or the display text of the error.
    bool ok;
    std::string expected;
    // Requests the server received, the first one included. A wait lies between two attempts, so
    // waits holds one entry fewer than this number.
    std::size_t attempts;
    // Without a usable Retry-After the waits are 500 and then 1000 ms, and the third failure is
    // final. A whole number of seconds replaces the back-off: 3 gives 3000, " +2 " gives 2000, and
    // 86400 is cut to 60000. Zero, a date or a fraction leaves it at 500.
    std::vector<long> waits;
};

TEST(ChatClient, EdgeCasesAgainstTheService) {
    const std::string chars300 = repeat("错", 300);
    // The character takes three bytes in UTF-8, so the expected cut at 200 characters is 600 bytes
    // long; a cut counted in bytes would fail the 418 row.
    const std::string chars200 = repeat("错", 200);
    const std::vector<EdgeCase> cases = {
        {"reply text is trimmed", {FakeReply::chat(" \n hello\n ")}, true, "hello", 1, {}},
        {"empty message object is an empty reply", {ok_body(R"({"choices":[{"message":{}}]})")}, true, "", 1, {}},
        {"unknown members are skipped",
         {ok_body(R"({"id":"x","choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"hi"}}],"usage":{"total_tokens":3}})")},
         true, "hi", 1, {}},
        {"usage null is no usage", {ok_body(R"({"choices":[{"message":{"content":"a"}}],"usage":null})")}, true, "a", 1, {}},
        {"three 500s", {status(500), status(500), status(500)}, false, "服务端错误(500),请稍后再试", 3, {500, 1000}},
        {"502 then success", {status(502), FakeReply::chat("ok")}, true, "ok", 2, {500}},
        {"429 with Retry-After 3 waits 3 s", {status(429, "", {{"Retry-After", "3"}}), FakeReply::chat("ok")}, true, "ok", 2, {3000}},
        {"Retry-After 0 keeps the back-off", {status(429, "", {{"Retry-After", "0"}}), FakeReply::chat("ok")}, true, "ok", 2, {500}},
        {"Retry-After with a plus sign", {status(503, "", {{"Retry-After", " +2 "}}), FakeReply::chat("ok")}, true, "ok", 2, {2000}},
        {"Retry-After as a date is ignored",
         {status(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}), FakeReply::chat("ok")}, true, "ok", 2, {500}},
        {"Retry-After with a fraction is ignored", {status(429, "", {{"Retry-After", "1.5"}}), FakeReply::chat("ok")}, true, "ok", 2, {500}},
        {"Retry-After is capped at 60 s", {status(429, "", {{"Retry-After", "86400"}}), FakeReply::chat("ok")}, true, "ok", 2, {60000}},
        {"rate limited three times", {status(429), status(429), status(429)}, false, "触发限流(429),多次重试仍失败,请稍后再试", 3, {500, 1000}},
        {"401 is not retried", {status(401, R"({"error":{"message":"bad key"}})")}, false, "API key 无效或无权限,请检查 key 是否正确", 1, {}},
        {"403 is not retried", {status(403)}, false, "API key 无效或无权限,请检查 key 是否正确", 1, {}},
        {"400 naming the maximum context",
         {status(400, R"({"error":{"message":"This model's maximum context length is 8192 tokens"}})")}, false,
         "输入过长,超出模型上下文上限,请精简进展内容", 1, {}},
        {"400 with an unrelated message", {status(400, R"({"error":{"message":"temperature out of range"}})")}, false,
         "请求被拒绝(400):temperature out of range", 1, {}},
        {"413 whose raw body says TOO LONG elsewhere",
         {status(413, R"({"error":{"message":"payload refused"},"hint":"PROMPT TOO LONG"})")}, false,
         "输入过长,超出模型上下文上限,请精简进展内容", 1, {}},
        {"422 tokens exceed", {status(422, "Requested tokens exceed the limit")}, false, "输入过长,超出模型上下文上限,请精简进展内容", 1, {}},
        {"422 with a top-level message", {status(422, R"({"message":"bad request shape"})")}, false,
         "请求被拒绝(422):bad request shape", 1, {}},
        {"404 with an empty body", {status(404)}, false, "请求失败(404):无附加信息", 1, {}},
        {"418 shows the first 200 characters", {status(418, "  " + chars300 + "\n")}, false, "请求失败(418):" + chars200, 1, {}},
        {"non-JSON 200 is not retried", {ok_body("<html>busy</html>")}, false,
         "响应解析失败:expected value at line 1 column 1(响应非预期 JSON)", 1, {}},
        {"empty choices", {ok_body(R"({"choices":[]})")}, false, "响应解析失败:响应缺少 choices", 1, {}},
        {"choices missing", {ok_body("{\n\"object\":1}")}, false, "响应解析失败:missing field `choices` at line 2 column 11(响应非预期 JSON)", 1, {}},
        {"content null", {ok_body(R"({"choices":[{"message":{"content":null}}]})")}, false,
         "响应解析失败:invalid type: null, expected a string at line 1 column 38(响应非预期 JSON)", 1, {}},
        {"usage not an object", {ok_body(R"({"choices":[],"usage":7})")}, false,
         "响应解析失败:invalid type: integer `7`, expected struct ApiUsage at line 1 column 23(响应非预期 JSON)", 1, {}},
        {"choices given twice", {ok_body(R"({"choices":[],"choices":[]})")}, false,
         "响应解析失败:duplicate field `choices` at line 1 column 23(响应非预期 JSON)", 1, {}},
        {"token count beyond u32", {ok_body(R"({"choices":[],"usage":{"prompt_tokens":4294967296}})")}, false,
         "响应解析失败:invalid value: integer `4294967296`, expected u32 at line 1 column 49(响应非预期 JSON)", 1, {}},
        {"trailing characters", {ok_body(R"({"choices":[]} x)")}, false,
         "响应解析失败:trailing characters at line 1 column 16(响应非预期 JSON)", 1, {}},
        {"empty 200 body", {ok_body("")}, false, "响应解析失败:EOF while parsing a value at line 1 column 0(响应非预期 JSON)", 1, {}},
        {"invalid UTF-8 is replaced, not refused", {ok_body("{\"choices\":[{\"message\":{\"content\":\"a\xff\"}}]}")}, true,
         "a\xEF\xBF\xBD", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row keeps leftover scripted replies and the request count from
        // reaching the next row.
        FakeModelServer server;
        server.script(c.replies);
        auto rc = client_for(server.url() + "/v1");
        auto reply = llm_chat_send(rc.client, hello_request());
        // Settles success or failure first, so that the lines below read the text or the error,
        // whichever is really there.
        ASSERT_EQ(reply.has_value(), c.ok) << (reply ? reply->text : llm_error_display(reply.error()));
        EXPECT_EQ(reply ? reply->text : llm_error_display(reply.error()), c.expected);
        EXPECT_EQ(server.requests().size(), c.attempts);
        EXPECT_EQ(*rc.waits, c.waits);
    }
}

TEST(ChatClient, TransportFailuresAreRetriedAndNamed) {
    {
        SCOPED_TRACE("time-out");
        FakeModelServer server;
        FakeReply slow = FakeReply::chat("late");
        // Ten times the client's 200 ms limit, so an attempt runs out of time long before the
        // answer. Being the fallback, the slow reply meets the retries as well.
        slow.delay = 2s;
        server.set_fallback(slow);
        auto rc = client_for(server.url(), 200ms);
        auto reply = llm_chat_send(rc.client, hello_request());
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().variant, LlmErrorVariant::Timeout);
        EXPECT_EQ(llm_error_display(reply.error()), "请求超时,请检查网络或稍后再试");
        EXPECT_EQ(reply.error().kind(), LlmErrorKind::Retryable);
        EXPECT_EQ(server.requests().size(), 3u);
    }
    {
        SCOPED_TRACE("body cut short");
        FakeModelServer server;
        FakeReply cut = FakeReply::chat("a long enough answer to be cut in half");
        // The status is a good 200 but the body ends early. That counts as a transport failure and
        // is tried three times, unlike a complete 200 body that does not parse, which ends the
        // call at once.
        cut.close_early = true;
        server.set_fallback(cut);
        auto rc = client_for(server.url());
        auto reply = llm_chat_send(rc.client, hello_request());
        ASSERT_FALSE(reply);
        EXPECT_EQ(llm_error_display(reply.error()),
                  "网络错误:request or response body error for url (" + server.url() + "/chat/completions)");
        EXPECT_EQ(server.requests().size(), 3u);
    }
    {
        SCOPED_TRACE("connection refused");
        // Nothing listens on this port, so there is no server to count requests. The two recorded
        // waits stand for the three attempts instead.
        const std::string base = "http://127.0.0.1:" + std::to_string(test::unused_loopback_port()) + "/v1";
        auto rc = client_for(base);
        auto reply = llm_chat_send(rc.client, hello_request());
        ASSERT_FALSE(reply);
        EXPECT_EQ(llm_error_display(reply.error()), "网络错误:error sending request for url (" + base + "/chat/completions)");
        EXPECT_EQ(*rc.waits, (std::vector<long>{500, 1000}));
    }
    {
        SCOPED_TRACE("no scheme");
        auto rc = client_for("127.0.0.1:1/v1");
        auto reply = llm_chat_send(rc.client, hello_request());
        ASSERT_FALSE(reply);
        EXPECT_EQ(llm_error_display(reply.error()), "网络错误:builder error");
        // Even an address that cannot be turned into a request goes through both back-off waits
        // before the error is returned.
        EXPECT_EQ(rc.waits->size(), 2u);
    }
}

TEST(ChatClient, StopRequestEndsTheCallEarly) {
    FakeModelServer server;
    FakeReply slow = FakeReply::chat("late");
    slow.delay = 30s;
    server.set_fallback(slow);
    // Made without client_for, so retry_wait stays as the constructor set it and the call runs
    // with the client's own waiting.
    auto made = llm_client_new(test::test_http(), server.url(), "m", "k");
    ASSERT_TRUE(made);
    std::stop_source stop;
    // Waits for the request to reach the server, so the stop hits a call in flight and not one
    // that has yet to start. The thread is declared after the server and the stop source it refers
    // to; it is therefore joined before they are destroyed.
    std::jthread stopper([&] {
        EXPECT_TRUE(test::wait_until([&] { return !server.requests().empty(); }));
        stop.request_stop();
    });
    auto reply = llm_chat_send(*made, hello_request(), stop.get_token());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().variant, LlmErrorVariant::Stopped);
    // A stopped call is not retried: the server has seen just the first request.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ChatClient, RequestBodiesAndHeadersByteForByte) {
    FakeModelServer server;
    // All trailing slashes of the base are dropped before the endpoint is added, so "/v1///" is
    // requested as "/v1/chat/completions".
    auto rc = client_for(server.url() + "/v1///");
    ASSERT_TRUE(llm_ping(rc.client));

    ChatRequest two;
    two.messages = {chat_message_system("sys \"q\"\n"), chat_message_user("  用户\t\x01 ")};
    two.temperature = 0.2f;
    ASSERT_TRUE(llm_chat_send(rc.client, two));
    // The second request is sent before this is set, so its body has no max_tokens member at all;
    // the third one starts with it. Members are written in alphabetical order.
    two.max_tokens = 800;
    two.temperature = 0.3f;
    ASSERT_TRUE(llm_chat_send(rc.client, two));

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body,
              R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"gpt-test","stream":false,"temperature":0.0})");
    // The temperature is a float widened to double before printing, so 0.2f appears as
    // 0.20000000298023224. Comparing with "0.2" would fail.
    EXPECT_EQ(reqs[1].body,
              "{\"messages\":[{\"content\":\"sys \\\"q\\\"\\n\",\"role\":\"system\"},{\"content\":\"  用户\\t\\u0001 \",\"role\":\"user\"}],"
              "\"model\":\"gpt-test\",\"stream\":false,\"temperature\":0.20000000298023224}");
    EXPECT_EQ(reqs[2].body.substr(0, 17), "{\"max_tokens\":800");
    EXPECT_TRUE(reqs[2].body.ends_with("\"temperature\":0.30000001192092896}")) << reqs[2].body;
    for (const auto& r : reqs) {
        ASSERT_NE(r.header("Authorization"), nullptr);
        EXPECT_EQ(*r.header("Authorization"), "Bearer sk-secret-key");
        EXPECT_EQ(*r.header("Content-Type"), "application/json");
        // An Expect header would ask the server for a go-ahead before the body is sent.
        EXPECT_EQ(r.header("Expect"), nullptr);
    }

    ChatRequest warm;
    warm.messages = {chat_message_user("x")};
    warm.temperature = 0.4f;
    EXPECT_TRUE(llm_request_body("m", warm).ends_with("\"temperature\":0.4000000059604645}"));
    EXPECT_TRUE(llm_request_body("m", warm, true).ends_with("\"stream\":true,\"temperature\":0.4000000059604645}"));
    // JSON has no notation for infinity, so the member is written as null and the body stays valid
    // JSON.
    warm.temperature = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(llm_request_body("m", warm).ends_with("\"temperature\":null}"));
}

TEST(ChatClient, ClientSettingsAreCheckedInOrder) {
    // The base is checked first, then the model, then the key, so the row with three empty strings
    // reports the base. Values are trimmed before the check: "///" is empty once its slashes are
    // gone, and the ideographic space U+3000 counts as a blank.
    struct Case {
        const char* base;
        const char* model;
        const char* key;
        const char* error;  // null: accepted
    } cases[] = {
        {"  https://api.example.com/v1// ", " m ", " k ", nullptr},
        {"///", "m", "k", "模型配置无效:Base URL 不能为空"},
        {" \u3000 ", "m", "k", "模型配置无效:Base URL 不能为空"},
        {"", "", "", "模型配置无效:Base URL 不能为空"},
        {"https://x", " ", "k", "模型配置无效:模型名不能为空"},
        {"https://x", "m", " \t ", "未找到该模型的 API key,请在设置中重新填写"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto made = llm_client_new(test::test_http(), c.base, c.model, c.key);
        if (c.error == nullptr) {
            ASSERT_TRUE(made);
            // These fixed values belong to the first row, the only accepted one. Another accepted
            // row would have to trim to the same three values or bring its own.
            EXPECT_EQ(made->base_url, "https://api.example.com/v1");
            EXPECT_EQ(made->model, "m");
            EXPECT_EQ(made->api_key, "k");
        } else {
            ASSERT_FALSE(made);
            EXPECT_EQ(llm_error_display(made.error()), c.error);
        }
    }
    EXPECT_EQ(llm_error(LlmErrorVariant::MissingApiKey).kind(), LlmErrorKind::Authentication);
    EXPECT_EQ(llm_error(LlmErrorVariant::Rejected, 400, "x").kind(), LlmErrorKind::Permanent);
}

// The key goes to the configured host only: never to another scheme, never to another host or
// port that a redirect names.
TEST(ChatClient, TheKeyNeverLeavesTheConfiguredHost) {
    // The upper-case row shows that the scheme is refused regardless of letter case. Unlike an
    // address without a scheme, the error here names the URL.
    for (const char* base : {"file:///etc/passwd", "ftp://127.0.0.1/v1", "FILE:///tmp"}) {
        SCOPED_TRACE(base);
        auto rc = client_for(base);
        auto reply = llm_chat_send(rc.client, hello_request());
        ASSERT_FALSE(reply);
        EXPECT_TRUE(llm_error_display(reply.error()).starts_with("网络错误:builder error for url ("))
            << llm_error_display(reply.error());
    }

    // Two servers on different ports: origin is the configured one and elsewhere stands for a
    // foreign redirect target.
    FakeModelServer elsewhere;
    FakeModelServer origin;
    struct Hop {
        std::string location;
        bool key_follows;
    };
    const std::vector<Hop> hops = {
        {"http://localhost:" + std::to_string(elsewhere.port()) + "/v1/chat/completions", false},
        {elsewhere.url() + "/v1/chat/completions", false},  // same address, other port
        {origin.url() + "/moved/chat/completions", true},    // same origin
    };
    for (const auto& hop : hops) {
        SCOPED_TRACE(hop.location);
        // Clears what the previous hop left behind, so front() and back() below refer to this hop
        // alone.
        elsewhere.reset();
        origin.reset();
        // A 307 redirect keeps the method and the body, so the followed request must carry the
        // same body as the first. Only one redirect is queued; in the same-origin hop the second
        // request to origin gets the normal answer.
        origin.push(status(307, "", {{"Location", hop.location}}));
        auto rc = client_for(origin.url());
        auto reply = llm_chat_send(rc.client, hello_request());
        ASSERT_TRUE(reply) << llm_error_display(reply.error());
        // In the same-origin hop origin has received both requests: front() is the redirected one
        // and back() the one that followed.
        const auto followed = hop.key_follows ? origin.requests().back() : elsewhere.requests().back();
        EXPECT_EQ(followed.body, origin.requests().front().body);
        EXPECT_EQ(followed.header("Authorization") != nullptr, hop.key_follows);
        if (!hop.key_follows) {
            EXPECT_EQ(elsewhere.requests().size(), 1u);
        }
    }

    origin.reset();
    // A redirect to another scheme fails the call, and the error names the URL first requested,
    // not the redirect target.
    origin.set_fallback(status(302, "", {{"Location", "ftp://127.0.0.1/x"}}));
    auto rc = client_for(origin.url());
    auto reply = llm_chat_send(rc.client, hello_request());
    ASSERT_FALSE(reply);
    EXPECT_EQ(llm_error_display(reply.error()), "网络错误:error following redirect for url (" + origin.url() + "/chat/completions)");
}

// Everything a service sends is read within one depth: an answer, a streamed event and the
// model's structured reply alike accept it and refuse one level more.
TEST(ChatClient, OneDepthLimitForEverythingAServiceSends) {
    // An unknown member nested so that the whole text is `depth` levels deep.
    const auto nested = [](std::size_t depth) {
        // The enclosing object is the first level, so depth - 1 arrays complete the count: depth 3
        // gives "x":[[]] inside the braces.
        return "\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']');
    };
    // Tries both sides of the boundary: the limit itself must be accepted and one level more
    // refused.
    for (const std::size_t depth : {kLlmJsonDepthLimit, kLlmJsonDepthLimit + 1}) {
        SCOPED_TRACE(depth);
        const bool within = depth <= kLlmJsonDepthLimit;
        // The known members already reach four levels: object, choices array, choice, message. The
        // nested member therefore sets the depth only while the limit is at least four.
        const auto answer = llm_response_parse(R"({"choices":[{"message":{"content":"ok"}}],)" + nested(depth) + "}");
        EXPECT_EQ(answer.has_value(), within);
        // A line that is too deep must come back as SseError; checking both alternatives rules out
        // that it is skipped as some other kind of line.
        const SseLine line = sse_line_parse(R"(data: {"choices":[{"delta":{"content":"ok"}}],)" + nested(depth) + "}");
        EXPECT_EQ(std::holds_alternative<SsePiece>(line), within);
        EXPECT_EQ(std::holds_alternative<SseError>(line), !within);
        EXPECT_EQ(capture_reply_parse(R"({"progress":"p",)" + nested(depth) + "}").has_value(), within);
    }
}

// "context length", "context_length" and "max_tokens" are enough by themselves, in either case.
// "token" counts only together with "exceed", as the two refused texts show.
TEST(ChatClient, ContextOverflowMatching) {
    EXPECT_TRUE(llm_context_overflow_match("Context Length exceeded"));
    EXPECT_TRUE(llm_context_overflow_match("bad CONTEXT_LENGTH"));
    EXPECT_TRUE(llm_context_overflow_match("MAX_TOKENS too big"));
    // The Kelvin sign U+212A lower-cases to a plain k, so this matches only if case is folded by
    // Unicode rules and not just for ASCII. The literal is split because the E of "ENS" would
    // otherwise be read as another digit of the hex escape \xAA.
    EXPECT_TRUE(llm_context_overflow_match("prompt TO\xE2\x84\xAA" "ENS EXCEED"));  // Kelvin sign
    EXPECT_TRUE(llm_context_overflow_match("token budget would exceed"));
    EXPECT_FALSE(llm_context_overflow_match("token limit"));
    EXPECT_FALSE(llm_context_overflow_match("exceeded quota"));
}

// Valid text passes unchanged. A sequence that starts correctly but breaks off is replaced once as
// a whole, while bytes that cannot form a valid start are replaced one by one. After \xED only 80
// to 9F may follow, so the three surrogate bytes give three replacements.
TEST(ChatClient, Utf8Lossy) {
    EXPECT_EQ(utf8_lossy("ok 中文"), "ok 中文");
    EXPECT_EQ(utf8_lossy("a\xE4\xB8"), "a\xEF\xBF\xBD");               // cut character: one U+FFFD
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");     // overlong: each byte
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace fennimar
