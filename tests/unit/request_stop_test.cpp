// A stop reaches a request while the server holds its answer, or while the call waits to try
// again: a model call and a sync pull each end at once as stopped, with no failure text, not
// after the server's 30 s nor at the transfer's next progress call (about a second apart); a stop
// during the wait before the next attempt sends no further request.

#include <gtest/gtest.h>

#include <atomic>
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
#include "support/wait_until.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bound a user notices a stop within; far above a wake-up, far below libcurl's progress
// interval and the retry waits.
constexpr auto kStopBound = 100ms;

// Runs `call` on a thread, stops it once `reached()` holds, and answers how long the call took
// to end after the stop; none when `reached()` never held.
std::optional<Clock::duration> time_to_stop(const std::function<void(std::stop_token)>& call,
                                            const std::function<bool()>& reached) {
    std::stop_source stop;
    std::optional<Clock::time_point> ended;
    std::jthread worker([&] {
        call(stop.get_token());
        ended = Clock::now();
    });
    const bool arrived = test::wait_until(reached);
    const auto stopped = Clock::now();
    stop.request_stop();
    worker.join();
    if (!arrived) return std::nullopt;
    return *ended - stopped;
}

void report(const char* what, Clock::duration took) {
    std::printf("%s ended %.1f ms after its stop\n", what, std::chrono::duration<double, std::milli>(took).count());
}

TEST(RequestStop, AModelCallEndsAtOnceAsStopped) {
    struct Case {
        const char* name;
        test::FakeReply first;  // the answer the call gets before it is stopped
    } cases[] = {
        {"while the server holds the answer", [] {
             auto held = test::FakeReply::chat("late");
             held.held = true;
             return held;
         }()},
        {"while it waits to try a 503 again", test::FakeReply::of_status(503)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeModelServer server;
        server.set_fallback(c.first);
        LlmClient client = llm_client_new(test::test_http(), server.url(), "m", "k").value();
        std::atomic<bool> waiting{false};
        client.retry_wait = [&](std::stop_token stop, std::chrono::milliseconds delay) {
            waiting = true;
            return retry_wait_sleep(stop, delay);
        };
        std::optional<Result<ChatReply, LlmError>> reply;
        const auto took = time_to_stop(
            [&](std::stop_token stop) {
                reply.emplace(llm_chat_send(client, ChatRequest{.messages = {chat_message_user("hi")}}, stop));
            },
            [&] { return c.first.held ? !server.requests().empty() : waiting.load(); });
        ASSERT_TRUE(took) << "the call never got that far";
        report("model call", *took);
        EXPECT_LT(*took, kStopBound);
        ASSERT_TRUE(reply && !*reply);
        EXPECT_EQ(reply->error().variant, LlmErrorVariant::Stopped);
        EXPECT_EQ(llm_error_display(reply->error()), "");
        EXPECT_EQ(server.requests().size(), 1u);  // a stop is not tried again
        server.release();
    }
}

TEST(RequestStop, ASyncPullEndsAtOnceAsStopped) {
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
    ASSERT_TRUE(took) << "the pull never reached the server";
    report("sync pull", *took);
    EXPECT_LT(*took, kStopBound);
    ASSERT_TRUE(pulled && pulled->error);
    EXPECT_TRUE(pulled->error->stopped);
    EXPECT_EQ(pulled->error->code, "");
    EXPECT_EQ(pulled->error->message, "");
    EXPECT_EQ(server.count("/sync/pull"), 1u);
}

}  // namespace
}  // namespace fennimar
