// A stop reaches a request while the server holds its answer: a model call and a sync pull each
// end at once with the text they have always shown, not after the server's 30 s, nor at the
// transfer's next progress call (about a second apart).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "ai/chat_client.h"
#include "fakes/fake_model_server.h"
#include "fakes/fake_sync_server.h"
#include "support/test_http.h"
#include "support/sync_client.h"
#include "sync/api.h"
#include "sync/pull.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far below the server's hold and below libcurl's progress interval; far above a wake-up.
constexpr auto kStopBound = 500ms;

// Runs `call` on a thread, stops it once `arrived()` says the request reached the server and the
// transfer has settled into its wait, and answers how long the call took to end after the stop.
Clock::duration time_to_stop(const std::function<void(std::stop_token)>& call, const std::function<bool()>& arrived) {
    std::stop_source stop;
    std::optional<Clock::time_point> ended;
    std::jthread worker([&] {
        call(stop.get_token());
        ended = Clock::now();
    });
    const auto give_up = Clock::now() + 10s;
    while (!arrived() && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
    // The transfer is now waiting for an answer that does not come.
    std::this_thread::sleep_for(200ms);
    const auto stopped = Clock::now();
    stop.request_stop();
    worker.join();
    return *ended - stopped;
}

void report(const char* what, Clock::duration took) {
    std::printf("%s ended %.1f ms after its stop\n", what, std::chrono::duration<double, std::milli>(took).count());
}

TEST(RequestStop, AModelCallAndASyncPullEndAtOnce) {
    {
        SCOPED_TRACE("model call");
        test::FakeModelServer server;
        test::FakeReply held = test::FakeReply::chat("late");
        held.held = true;
        server.set_fallback(held);
        LlmClient client = llm_client_new(test::test_http(), server.url(), "m", "k").value();
        std::optional<Result<ChatReply, LlmError>> reply;
        const auto took = time_to_stop([&](std::stop_token stop) { reply.emplace(llm_chat_send(client, ChatRequest{.messages = {chat_message_user("hi")}}, stop)); },
                                       [&] { return !server.requests().empty(); });
        report("model call", took);
        EXPECT_LT(took, kStopBound);
        ASSERT_TRUE(reply && !*reply);
        EXPECT_EQ(llm_error_display(reply->error()),
                  "网络错误:operation aborted for url (" + server.url() + "/chat/completions)");
        EXPECT_EQ(server.requests().size(), 1u);  // a stop is not tried again
    }
    {
        SCOPED_TRACE("sync pull");
        test::FakeSyncServer server;
        test::SyncClient c(server.url());
        ASSERT_TRUE(api_login_sms(c.app(), "13900000000", test::FakeSyncServer::kSmsCode));
        server.fault(test::SyncFault{"/sync/pull", 200, R"({"ok":true,"data":{}})", "application/json", 30s, 1, 0});
        std::optional<PullOutcome> pulled;
        const auto took = time_to_stop(
            [&](std::stop_token stop) {
                SyncApp app = c.app();
                app.stop = stop;
                pulled = sync_pull(app);
            },
            [&] { return server.count("/sync/pull") > 0; });
        report("sync pull", took);
        EXPECT_LT(took, kStopBound);
        ASSERT_TRUE(pulled && pulled->error);
        EXPECT_EQ(sync_error_text(*pulled->error),
                  "网络连接失败:operation aborted for url (" + server.url() + "/sync/pull?app_id=fennimar&since=0&limit=500)");
        EXPECT_EQ(server.count("/sync/pull"), 1u);
    }
}

}  // namespace
}  // namespace fennimar
