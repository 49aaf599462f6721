// The clients against servers that try to hurt them: bodies without end or past their cap,
// nesting far past any honest answer, header values and URLs that would carry more than they
// say, and an event stream that floods or never ends a line.
//
// Memory: a call that meets a body without end holds at most its cap, plus the growth of the
// body text below the cap (the client grows it by hand, never past the cap). What is measured
// is the heap in use under a sanitizer (the address sanitizer's quarantine keeps freed blocks in
// the resident size), elsewhere the resident size: the bounds allow twice the cap per attempt and
// 32 MiB for everything else.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "ai/chat_client.h"
#include "ai/report_stream.h"
#include "fakes/fake_sync_server.h"
#include "net/http_client.h"
#include "support/command_harness.h"
#include "support/test_http.h"
#include "support/hostile_server.h"
#include "support/recording_emitter.h"
#include "support/sync_client.h"
#include "sync/api.h"
#include "sync/session.h"
#include "sync/settings.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;
using test::CommandHarness;
using test::HostileReply;
using test::HostileServer;
using test::PeakResidentGrowth;

// 4 GiB is sixteen times the 256 MiB that the tests below accept as sent, so a client that kept
// reading would be noticed.
constexpr std::uint64_t kEndless = 4ull << 30;  // what a hostile server would send at most
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kMargin = 32 * kMiB;

// nested(3) gives [[[]]]. The brackets balance, so the text is valid JSON and depth is the one
// thing a parser can object to.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Prints whole MiB, rounded down. It checks nothing; callers compare the exact byte counts
// themselves.
void report_growth(const char* what, std::size_t bytes, std::size_t bound) {
    std::cout << "[ memory   ] " << what << ": peak growth " << bytes / kMiB << " MiB (bound " << bound / kMiB
              << " MiB)\n";
}

// --- the client itself ----------------------------------------------------------------------

TEST(HttpClientLimits, HeaderValuesAndUrlsThatWouldCarryMoreAreRefusedBeforeSending) {
    HostileServer server({.status = 200, .start = "{}"});
    const HttpClient client = HttpClient::create(5s).value();
    const std::string with_password = "http://user:secret-pw@" + server.url().substr(7) + "/x";
    // The NUL case builds its string with an explicit length of 3; from the bare literal the value
    // would end after the a and be a legal header.
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
    } cases[] = {
        {"a line break in a bearer token", server.url() + "/x", {{"Authorization", "Bearer a\r\nX-Injected: 1"}}},
        {"a bare line feed", server.url() + "/x", {{"X-Key", "a\nb"}}},
        {"a NUL", server.url() + "/x", {{"X-Key", std::string("a\0b", 3)}}},
        {"DEL", server.url() + "/x", {{"X-Key", "a\x7f"}}},
        {"a header name with a colon", server.url() + "/x", {{"X-Key: y", "v"}}},
        {"user and password in the URL", with_password, {}},
    };
    for (const auto& c : cases) {
        HttpRequest request{.method = HttpMethod::Get, .url = c.url, .headers = c.headers, .body = std::nullopt, .body_cap = kMiB};
        auto r = http_fetch(client, request, 1024);
        ASSERT_FALSE(r) << c.name;
        const auto& e = std::get<TransportError>(r.error());
        EXPECT_EQ(e.kind, TransportFailure::InvalidRequest) << c.name;
        // The error text may be shown or logged, so the password from the URL must not turn up in
        // it.
        EXPECT_EQ(e.description.find("secret-pw"), std::string::npos) << c.name;
    }
    // The server counts what reaches it, so zero shows that the refusals came before anything was
    // sent.
    EXPECT_EQ(server.requests(), 0u);
    // A tab is a legal header character.
    HttpRequest fine{.method = HttpMethod::Get, .url = server.url() + "/x", .headers = {{"X-Key", "a\tb"}}, .body = std::nullopt,
                     .body_cap = kMiB};
    EXPECT_TRUE(http_fetch(client, fine, 1024));
}

// Two limits apply to a call: body_cap in the request for successful answers, and the last
// argument of http_fetch for the bodies of error answers. The cases tell them apart by using 4 MiB
// for the first and 64 KiB for the second.
TEST(HttpClientLimits, ABodyPastItsCapFailsAsAnUnreadBody) {
    const HttpClient client = HttpClient::create(60s).value();
    constexpr std::size_t cap = 4 * kMiB;
    struct Case {
        const char* name;
        HostileReply reply;
    } cases[] = {
        {"without end", {.status = 200, .filler = "x", .limit = kEndless}},
        {"announced one byte past the cap", {.status = 200, .filler = "x", .limit = cap + 1, .announce_length = true}},
        {"without end after a 404", {.status = 404, .filler = "x", .limit = kEndless}},
    };
    for (auto& c : cases) {
        HostileServer server(c.reply);
        HttpRequest request{.method = HttpMethod::Get, .url = server.url() + "/page", .headers = {}, .body = std::nullopt, .body_cap = cap};
        // Started after the server is up and stopped right after the call, so the setup and the
        // assertions stay out of the measurement.
        PeakResidentGrowth peak;
        // Error bodies are kept up to their own cap and are still answers; 2xx ones fail.
        auto r = http_fetch(client, request, 64 * 1024);
        const std::size_t growth = peak.stop();
        if (c.reply.status == 404) {
            ASSERT_TRUE(r) << c.name;
            EXPECT_EQ(r->head.status, 404);
            // Cut at exactly 65,536 bytes, well short of the 4 MiB body cap, which shows that the
            // smaller limit governs here.
            EXPECT_EQ(r->body.size(), 64u * 1024) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            const auto& e = std::get<TransportError>(r.error());
            EXPECT_EQ(e.kind, TransportFailure::Body) << c.name;
            // The failure keeps what was already known: the flag says the cap caused it, and the
            // head still carries the status received before the body was given up.
            EXPECT_TRUE(e.body_over_cap) << c.name;
            EXPECT_EQ(e.description, "request or response body error for url (" + server.url() + "/page)");
            ASSERT_TRUE(e.head) << c.name;
            EXPECT_EQ(e.head->status, 200);
        }
        // Far looser than the cap, because the server may have written bytes into buffers that the
        // client never read. It still proves that the client hung up early.
        EXPECT_LT(server.body_bytes(), 256 * kMiB) << c.name;
        report_growth(c.name, growth, 2 * cap + kMargin);
        // With a 4 MiB cap the bound is 2 * 4 + 32 = 40 MiB.
        EXPECT_LT(growth, 2 * cap + kMargin) << c.name;
    }
    // Exactly the cap is read whole.
    HostileServer exact({.status = 200, .filler = "y", .limit = cap, .announce_length = true});
    HttpRequest request{.method = HttpMethod::Get, .url = exact.url() + "/page", .headers = {}, .body = std::nullopt, .body_cap = cap};
    auto whole = http_fetch(client, request, 1024);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body.size(), cap);

    // Header lines far past any honest answer end the call too.
    std::string pad;
    while (pad.size() < 4 * kMiB) pad += "X-Pad: " + std::string(1000, 'p') + "\r\n";
    // Each pad line is 7 + 1000 + 2 = 1009 bytes, so the loop stops after 4157 lines, just over 4
    // MiB. The body is two bytes long, so the headers alone must end the call.
    HostileServer padded({.status = 200, .headers = pad, .start = "{}"});
    HttpRequest padded_request{.method = HttpMethod::Get, .url = padded.url() + "/page", .headers = {}, .body = std::nullopt,
                               .body_cap = cap};
    EXPECT_FALSE(http_fetch(client, padded_request, 1024));
}

// --- the model service ----------------------------------------------------------------------

LlmClient model_client(const std::string& base_url) {
    LlmClient client = llm_client_new(test::test_http(), base_url, "m", "sk-test").value();
    // Replaces the pause between attempts with an immediate true, so retries still happen but take
    // no time.
    client.retry_wait = [](std::stop_token, std::chrono::milliseconds) { return true; };
    return client;
}

ChatRequest hello() {
    return ChatRequest{{chat_message_user("hello")}, 2000, 0.2f};
}

TEST(ModelServiceHostile, EndlessAnswersCostAtMostTheirCap) {
    {
        // The start opens a JSON string that the filler never closes, so the answer cannot become
        // complete however much of it is read.
        HostileServer server({.status = 200, .start = R"({"choices":[{"message":{"content":")", .filler = "字",
                              .limit = kEndless});
        PeakResidentGrowth peak;
        auto reply = llm_chat(model_client(server.url()), hello());
        const std::size_t growth = peak.stop();
        ASSERT_FALSE(reply);
        EXPECT_EQ(llm_error_display(reply.error()),
                  "网络错误:request or response body error for url (" + server.url() + "/chat/completions)");
        // A body error is a network error: retried like one.
        EXPECT_EQ(server.requests(), static_cast<std::size_t>(kLlmMaxAttempts));
        // Charges each attempt with twice the cap, as if memory from earlier attempts had not been
        // returned yet.
        const std::size_t bound = kLlmMaxAttempts * 2 * kLlmAnswerBodyCap + kMargin;
        report_growth("chat answer without end, three attempts", growth, bound);
        EXPECT_LT(growth, bound);
    }
    {
        // A failing status whose body never ends: its start is read, the rest is left unread.
        HostileServer server({.status = 500, .filler = "oops ", .limit = kEndless});
        PeakResidentGrowth peak;
        auto reply = llm_chat(model_client(server.url()), hello());
        const std::size_t growth = peak.stop();
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().variant, LlmErrorVariant::ServerError);
        EXPECT_LT(server.body_bytes(), 256 * kMiB);
        report_growth("chat error body without end", growth, kMargin);
        // No allowance for the answer cap here, unlike the block above: the start of an error body
        // has to fit in the general margin.
        EXPECT_LT(growth, kMargin);
    }
}

TEST(ModelServiceHostile, DeepNestingIsAMalformedAnswer) {
    {
        // The deep value sits in a member the client has no use for, ahead of an otherwise
        // well-formed choices list. The parser still has to walk through it, so the depth limit
        // must hold for ignored members as well.
        HostileServer server({.status = 200, .start = R"({"extra":)" + nested(100'000) + R"(,"choices":[]})"});
        auto reply = llm_chat(model_client(server.url()), hello());
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().variant, LlmErrorVariant::InvalidResponse);
        EXPECT_NE(llm_error_display(reply.error()).find("recursion limit exceeded"), std::string::npos);
    }
    {
        // An error answer nested that deep shows its start as text.
        HostileServer server({.status = 400, .start = nested(100'000)});
        auto reply = llm_chat(model_client(server.url()), hello());
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().variant, LlmErrorVariant::Rejected);
        // The body begins with 100,000 opening brackets, of which the error keeps the first 200
        // characters.
        EXPECT_EQ(reply.error().text, std::string(200, '['));
    }
}

// --- the streamed report --------------------------------------------------------------------

std::string data_line(const std::string& content) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n";
}

// One report task run to its end on this thread; the main-thread queue is pumped only after
// it, as a busy main thread would.
struct HostileStream {
    test::RecordingEmitter events;
    MainQueue main;
    ReportCtx ctx;

    void run(const std::string& base_url) {
        // The task below is started with the same id, 5, so it runs as the request that the
        // context holds as current.
        ctx.running.emplace().req_id = 5;
        stream_report_task(ReportServices{events, main, ctx, nullptr}, model_client(base_url), hello(), 5, {});
        main.pump();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events.recorded()) out.push_back(e.event);
        return out;
    }
    // Joins the chunk events in order, so a test can compare the text without depending on how it
    // was split into events.
    std::string text() const {
        std::string out;
        for (const auto& e : events.recorded()) {
            if (e.event == kReportChunkEvent) out += e.payload["text"].get<std::string>();
        }
        return out;
    }
    // Reads the last event and expects it to be an error. There must be at least one event, which
    // is why the test asserts that names() is not empty before calling this.
    std::string message() const { return events.recorded().back().payload["message"].get<std::string>(); }
};

TEST(ReportStreamHostile, EndlessAndDeepStreamsEndInAnError) {
    // The first two cases load different buffers. Without a line feed the pending line itself
    // grows, whereas complete lines of 4000 characters are parsed and pile up as chunk text,
    // because the main queue is not pumped until the task has ended.
    struct Case {
        const char* name;
        HostileReply reply;
        std::string message;  // "" for the body error of the server's URL
    } cases[] = {
        {"no line feed ever", {.status = 200, .start = "data: ", .filler = "x", .limit = kEndless}, ""},
        {"lines without end", {.status = 200, .filler = data_line(std::string(4000, 'a')), .limit = kEndless}, ""},
        {"an error status without end", {.status = 503, .filler = "busy ", .limit = kEndless}, "服务端错误(503),请稍后再试"},
        {"a line nested 100,000 deep", {.status = 200, .start = "data: " + nested(100'000) + "\n"},
         "响应解析失败:JSON 嵌套超过 64 层"},
    };
    for (auto& c : cases) {
        HostileServer server(c.reply);
        HostileStream s;
        PeakResidentGrowth peak;
        s.run(server.url());
        const std::size_t growth = peak.stop();
        ASSERT_FALSE(s.names().empty()) << c.name;
        EXPECT_EQ(s.names().back(), kReportErrorEvent) << c.name;
        // The server's port is known only once it runs, so the message with its URL is built here
        // and the table holds an empty string in its place.
        const std::string message =
            c.message.empty() ? "网络错误:request or response body error for url (" + server.url() + "/chat/completions)"
                              : c.message;
        EXPECT_EQ(s.message(), message) << c.name;
        EXPECT_LT(server.body_bytes(), 256 * kMiB) << c.name;
        // The line buffer, the waiting chunk text and the body's own growth, each below the cap.
        const std::size_t bound = 3 * kLlmAnswerBodyCap + kMargin;
        report_growth(c.name, growth, bound);
        EXPECT_LT(growth, bound) << c.name;
    }
}

TEST(ReportStreamHostile, AFloodOfLinesReachesThePageJoined) {
    constexpr int kLines = 50'000;
    std::string body;
    for (int i = 0; i < kLines; ++i) body += data_line("a");
    // The end marker lets the stream finish as done; the other cases here end in an error or a
    // cancel.
    body += "data: [DONE]\n";
    HostileServer server({.status = 200, .start = body});
    HostileStream s;
    s.run(server.url());
    // All 50,000 single letters arrive, in spite of being merged into very few events.
    EXPECT_EQ(s.text(), std::string(kLines, 'a'));
    EXPECT_EQ(s.names().back(), kReportDoneEvent);
    // At most one delivery waits on the main thread at a time, and the end takes what is left.
    EXPECT_LE(s.names().size(), 3u);
}

// Goes through the command layer with real settings and data, since the cancel has to find the
// running report by the id that report_generate returned.
TEST(ReportStreamHostile, NothingArrivesAfterTheCancel) {
    CommandHarness h;
    // Complete, valid lines without end: the stream neither fails to parse nor finishes early, so
    // the cancel has something to interrupt.
    HostileServer server({.status = 200, .filler = data_line("a"), .limit = kEndless});
    ASSERT_TRUE(h.call("provider_create", Json{{"name", "n"}, {"providerType", "openai"}, {"baseUrl", server.url()},
                                               {"model", "m"}, {"apiKey", "sk-1"}, {"isDefault", true}}
                                              .dump())
                    .ok);
    const auto goal = h.call("goal_create", R"({"title":"写作"})").value["id"].get<std::int64_t>();
    ASSERT_TRUE(h.call("progress_create", Json{{"goalId", goal}, {"rawText", "第一章"}, {"source", "main_window"}}.dump()).ok);
    const auto started = std::chrono::steady_clock::now();
    // The range runs from 2000 to 2999 so that the entry just created falls inside it whatever the
    // clock says.
    const auto id = h.call("report_generate", Json{{"goalIds", {goal}}, {"startUtc", "2000-01-01T00:00:00.000Z"},
                                                   {"endUtc", "2999-01-01T00:00:00.000Z"}, {"dateRangeLabel", "r"},
                                                   {"mode", "本周"}, {"style", ""}}
                                                  .dump())
                        .value["req_id"]
                        .get<std::uint64_t>();
    auto chunks = [&] {
        std::size_t n = 0;
        for (const auto& e : h.events().recorded()) n += e.event.starts_with("report://") && e.payload["req_id"] == id;
        return n;
    };
    // Let the flood run for a while with the main thread pumping, as the window's loop would.
    (void)h.main().pump_until(started + 20s, [&] { return chunks() >= 5; });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const std::size_t before = chunks();
    ASSERT_GE(before, 1u);
    // Joined: at most one chunk event per interval, whatever the server sends.
    EXPECT_LE(before, static_cast<std::size_t>(elapsed / kReportChunkInterval) + 2);
    EXPECT_TRUE(h.call("report_cancel", Json{{"reqId", id}}.dump()).ok);
    // Every task has ended once settled: nothing is left to post a chunk.
    h.settle();
    // Compared only after settling, as a task still running could otherwise post an event after
    // the check.
    EXPECT_EQ(chunks(), before);
}

// --- the sync server ------------------------------------------------------------------------

TEST(SyncServerHostile, EndlessAndDeepAnswersAreUnreadableAnswers) {
    // requests is the number of calls the server should see. An unreadable 200 is not repeated,
    // while the 502 is tried once more, and the memory bound grows with that number.
    struct Case {
        const char* name;
        HostileReply reply;
        std::size_t requests;
        std::string message_start;
    } cases[] = {
        {"an envelope without end", {.status = 200, .start = R"({"ok":true,"data":{"records":[)", .filler = R"({"a":1},)",
                                     .limit = kEndless}, 1, "响应解析失败:request or response body error for url ("},
        {"an envelope nested 100,000 deep", {.status = 200, .start = R"({"ok":true,"data":)" + nested(100'000) + "}"}, 1,
         "响应解析失败:JSON 嵌套超过 64 层"},
        {"the same under a server status", {.status = 502, .start = R"({"ok":true,"data":)" + nested(100'000) + "}"}, 2,
         "网络连接失败:服务器错误(502 Bad Gateway)"},
    };
    for (auto& c : cases) {
        HostileServer server(c.reply);
        test::SyncClient client;
        // A longer time limit, so that the body cap ends the call and not the clock, which would
        // give a different error.
        client.ctx.http = client.ctx.http.with_timeout(60s);
        PeakResidentGrowth peak;
        auto r = api_send(client.app(), HttpMethod::Get, server.url() + "/sync/pull", std::nullopt, std::nullopt);
        const std::size_t growth = peak.stop();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, "NETWORK") << c.name;
        // Only the start is compared, because the first case goes on with the server's URL. In the
        // 502 case the status decides the message and the equally deep body goes unmentioned.
        EXPECT_TRUE(r.error().message.starts_with(c.message_start)) << c.name << ": " << r.error().message;
        EXPECT_EQ(server.requests(), c.requests) << c.name;
        const std::size_t bound = c.requests * 2 * kSyncBodyCap + kMargin;
        report_growth(c.name, growth, bound);
        EXPECT_LT(growth, bound) << c.name;
    }
}

TEST(SyncServerHostile, TokensWithControlCharactersAreRefusedAndNeverStored) {
    test::FakeSyncServer server;
    const nlohmann::json good = {{"user_id", "u1"}, {"access_token", "acc"}, {"refresh_token", "ref"}, {"expires_in", 3600}};
    // Each round spoils one member of an otherwise good answer, so a single bad token must be
    // enough to refuse the login.
    for (auto [member, value] : std::vector<std::pair<std::string, std::string>>{
             {"access_token", "acc\r\nX-Injected: 1"}, {"refresh_token", "ref\n"}, {"access_token", std::string("a\0b", 3)}}) {
        test::SyncClient client(server.url());
        nlohmann::json data = good;
        data[member] = value;
        server.fault(test::SyncFault::ok_data("/auth/login", data));
        auto r = api_login_sms(client.app(), "13800000000", test::FakeSyncServer::kSmsCode);
        ASSERT_FALSE(r) << member;
        EXPECT_EQ(r.error().code, "INTERNAL");
        EXPECT_EQ(r.error().message, kTokenControlChar);
        // Zero entries means the good token of the pair was not stored either: both are checked
        // before the first write.
        EXPECT_EQ(client.creds.size(), 0u) << member;
        EXPECT_EQ(client.count("app_config WHERE key = 'auth_user_id'"), 0) << member;
        EXPECT_FALSE(client.ctx.session) << member;
    }

    // A refresh answer: the stored token and the session stay as they were.
    test::SyncClient client(server.url());
    // Logs in with clean tokens first, so there is a stored token and a session that a bad refresh
    // could overwrite.
    server.fault(test::SyncFault::ok_data("/auth/login", good));
    ASSERT_TRUE(api_login_sms(client.app(), "13800000000", test::FakeSyncServer::kSmsCode));
    server.fault(test::SyncFault::ok_data("/auth/refresh", {{"access_token", "new\r\nX-Injected: 1"}, {"expires_in", 60}}));
    auto r = auth_token_refresh(client.app(), "ref");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kTokenControlChar);
    // The store and the session in memory are separate copies, so both are checked for the old
    // token.
    EXPECT_EQ(*client.creds.read(kAccessTokenEntry).value(), "acc");
    ASSERT_TRUE(client.ctx.session);
    EXPECT_EQ(client.ctx.session->access_token, "acc");
}

// --- provider settings ----------------------------------------------------------------------

TEST(ProviderSettingsHostile, KeysAndUrlsThatWouldCarryMoreAreRefused) {
    CommandHarness h;
    HostileServer server({.status = 200, .start = R"({"choices":[{"message":{"content":"pong"}}]})"});
    const std::string url = server.url();
    const std::string host = url.substr(7);
    // This provider is the baseline. It gets id 1, which the updates below aim at, and its key and
    // URL must come through unchanged.
    ASSERT_TRUE(h.call("provider_create", Json{{"name", "n"}, {"providerType", "openai"}, {"baseUrl", url},
                                               {"model", "m"}, {"apiKey", "sk-good"}, {"isDefault", true}}
                                              .dump())
                    .ok);
    // The strings with a NUL are given their full length of 6, counting the NUL; without it the
    // key would shrink to a valid sk-1 and the URL would gain nothing.
    struct Case {
        const char* name;
        std::string base_url;
        std::string key;
        std::string message;
    } cases[] = {
        {"a line break in the key", url, "sk-1\r\nX-Injected: 1", "API key 不能含有控制字符"},
        {"a NUL in the key", url, std::string("sk-1\0x", 6), "API key 不能含有控制字符"},
        {"user and password in the URL", "http://user:pw@" + host, "sk-1", "Base URL 不能含有用户名或密码"},
        {"a user alone in the URL", "http://user@" + host, "sk-1", "Base URL 不能含有用户名或密码"},
        {"a password with a blank in it", "http://user:p w@" + host, "sk-1", "Base URL 不能含有用户名或密码"},
        {"a NUL in the URL", url + std::string("\0.evil", 6), "sk-1", "Base URL 不能含有控制字符"},
        {"a line break in the URL", url + "/v1\r\nX: 1", "sk-1", "Base URL 不能含有控制字符"},
    };
    // Creating, updating and testing each take the same URL and key, and each has to refuse them
    // with the same message; the test command puts its own prefix in front.
    for (const auto& c : cases) {
        auto created = h.call("provider_create", Json{{"name", "x"}, {"providerType", "openai"}, {"baseUrl", c.base_url},
                                                      {"model", "m"}, {"apiKey", c.key}, {"isDefault", false}}
                                                     .dump());
        EXPECT_FALSE(created.ok) << c.name;
        EXPECT_EQ(created.value, c.message) << c.name;
        auto updated = h.call("provider_update", Json{{"id", 1}, {"name", "n"}, {"baseUrl", c.base_url}, {"model", "m"},
                                                      {"apiKey", c.key}, {"enabled", true}}
                                                     .dump());
        EXPECT_FALSE(updated.ok) << c.name;
        EXPECT_EQ(updated.value, c.message) << c.name;
        auto tested = h.call("provider_test_config",
                             Json{{"baseUrl", c.base_url}, {"model", "m"}, {"apiKey", c.key}}.dump());
        EXPECT_FALSE(tested.ok) << c.name;
        EXPECT_EQ(tested.value, "模型配置无效:" + c.message) << c.name;
    }
    // Nothing was stored or sent.
    EXPECT_EQ(server.requests(), 0u);
    // One credential with the original key shows that no create added an entry and no update
    // replaced the key before failing.
    EXPECT_EQ(h.credentials().size(), 1u);
    EXPECT_EQ(*h.credentials().read("provider-1").value(), "sk-good");
    auto list = h.call("provider_list");
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0]["base_url"], url);
    // The same settings without the fault pass.
    EXPECT_TRUE(h.call("provider_test_config", Json{{"baseUrl", url}, {"model", "m"}, {"apiKey", "sk-1"}}.dump()).ok);
    // The single request comes from the valid call, which also shows that the server was reachable
    // while the count above stayed at zero.
    EXPECT_EQ(server.requests(), 1u);
}

}  // namespace
}  // namespace fennimar
