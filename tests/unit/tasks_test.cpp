#include "common/tasks.h"

#include <gtest/gtest.h>

#include <atomic>

namespace fennimar {
namespace {

using namespace std::chrono_literals;

TEST(Tasks, StopEndsACancellableWaitEarly) {
    Tasks tasks;
    std::atomic<bool> slept_through{true};
    auto h = tasks.spawn("sleeper", [&](std::stop_token st) { slept_through = sleep_for(st, 1h); });
    EXPECT_FALSE(h.finished());
    h.request_stop();
    h.wait();
    EXPECT_TRUE(h.finished());
    EXPECT_FALSE(slept_through);
    EXPECT_TRUE(sleep_for(std::stop_token{}, 1ms));
}

TEST(Tasks, AThrowingTaskEndsQuietlyAndOthersGoOn) {
    Tasks tasks;
    std::atomic<int> ran{0};
    tasks.spawn("thrower", [](std::stop_token) { throw std::runtime_error("boom"); });
    for (int i = 0; i < 5; ++i) tasks.spawn("counter", [&](std::stop_token) { ++ran; });
    tasks.wait_idle();
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(tasks.running(), 0u);
}

TEST(Tasks, DestructionStopsAndJoinsRunningTasks) {
    std::atomic<bool> stopped{false};
    {
        Tasks tasks;
        tasks.spawn("loop", [&](std::stop_token st) {
            while (sleep_for(st, 1ms)) {
            }
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace fennimar
