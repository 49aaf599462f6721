/*
 * Runs short background tasks and checks how they are stopped, waited for and counted. Each task
 * gets a stop token, and sleep_for on that token returns false once a stop is asked for, which is
 * how a sleeping task ends early. Waiting without a time limit is refused on the thread marked as
 * main, because a task may itself be waiting for work posted there.
 */
#include "common/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "runtime/main_thread.h"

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
    // A default token can never be stopped, so the full millisecond passes and the answer is true.
    EXPECT_TRUE(sleep_for(std::stop_token{}, 1ms));
}

// stop_all returns how many tasks are still running when its time is up: the three sleepers end,
// the deaf one is the 1.
TEST(Tasks, StopAllEndsWhatHearsItsTokenAndCountsWhatDoesNot) {
    Tasks tasks;
    std::atomic<int> stopped{0};
    for (int i = 0; i < 3; ++i)
        tasks.spawn("sleeper", [&](std::stop_token st) {
            if (!sleep_for(st, 1h)) ++stopped;
        });
    std::promise<void> release;
    auto released = release.get_future().share();
    tasks.spawn("deaf", [released](std::stop_token) { released.wait(); });
    MainThreadMark main;  // allowed on the main thread: the wait is bounded
    EXPECT_EQ(tasks.stop_all(200ms), 1u);
    EXPECT_EQ(stopped.load(), 3);
    // Needed before the test ends: the destructor of Tasks joins, and would otherwise wait for the
    // deaf task for ever.
    release.set_value();
    EXPECT_EQ(tasks.stop_all(10s), 0u);
}

// An exception leaving a thread's function would terminate the process, so Tasks has to catch it.
// The thrower must also leave the running count, or wait_idle would not return.
TEST(Tasks, AThrowingTaskEndsQuietlyAndOthersGoOn) {
    Tasks tasks;
    std::atomic<int> ran{0};
    tasks.spawn("thrower", [](std::stop_token) { throw std::runtime_error("boom"); });
    for (int i = 0; i < 5; ++i) tasks.spawn("counter", [&](std::stop_token) { ++ran; });
    ASSERT_TRUE(tasks.wait_idle());
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(tasks.running(), 0u);
}

TEST(Tasks, WaitIdleIsRefusedOnTheMainThreadWhereItWouldNeverEnd) {
    Tasks tasks;
    MainQueue main;
    std::atomic<int> answer{0};
    // The task needs the main thread before it can end.
    tasks.spawn("asks the main thread", [&](std::stop_token) {
        std::promise<int> reply;
        auto got = reply.get_future();
        main.post([&reply] { reply.set_value(42); });
        answer = got.get();
    });
    {
        MainThreadMark outer;
        {
            MainThreadMark nested;
        }
        auto refused = tasks.wait_idle();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "waiting for tasks on the main thread");
        EXPECT_TRUE(is_main_thread()) << "a nested mark leaves the outer one in force";

        // Any other thread may wait; the main thread pumps meanwhile.
        std::atomic<bool> waited{false};
        std::thread other([&] {
            waited = tasks.wait_idle().has_value();
            main.post([] {});
        });
        // Pumping runs the posted reply, which lets the task end, then wait_idle return on the
        // other thread, then waited turn true.
        EXPECT_TRUE(main.pump_until(std::chrono::steady_clock::now() + std::chrono::seconds(30),
                                    [&] { return waited.load(); }));
        other.join();
        EXPECT_EQ(answer.load(), 42);
    }
    EXPECT_FALSE(is_main_thread());
    EXPECT_TRUE(tasks.wait_idle());
}

// The flag outlives the block and is set after the loop, so seeing it true shows that the
// destructor both stopped the task and waited for it.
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
