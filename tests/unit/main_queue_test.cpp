// The main-thread queue's wait: it sleeps until a post, runs what was posted on the waiting
// thread, and ends at the deadline when nothing makes `done` hold. The ThreadSanitizer stage
// runs these with real posting threads.

#include "runtime/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fennimar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MainQueue, PostsFromAnotherThreadWakeTheWaitAndRunOnTheWaitingThread) {
    MainQueue main;
    int ran = 0;  // touched on the waiting thread only
    std::atomic<bool> foreign{false};
    const auto me = std::this_thread::get_id();
    // A closure that posts again is run within the same wait; so is a post that leaves `done`
    // false, without ending the wait early.
    std::jthread poster([&] {
        for (int i = 0; i < 3; ++i) {
            main.post([&] {
                foreign = foreign || std::this_thread::get_id() != me;
                if (++ran == 3) main.post([&] { ++ran; });
            });
        }
    });
    EXPECT_TRUE(main.pump_until(Clock::now() + 30s, [&] { return ran == 4; }));
    EXPECT_FALSE(foreign);
    EXPECT_EQ(main.pump(), 0u);
}

TEST(MainQueue, TheDeadlineEndsAWaitThatNothingAnswers) {
    struct Case {
        const char* what;
        bool done;
        bool queued;
        bool expected;
    };
    const Case cases[] = {
        {"nothing posted, nothing done", false, false, false},
        {"done before the wait", true, false, true},
        {"a queued closure that does not help", false, true, false},
    };
    for (const auto& c : cases) {
        MainQueue main;
        int pumped = 0;
        if (c.queued) main.post([&] { ++pumped; });
        EXPECT_EQ(main.pump_until(Clock::now() + 20ms, [&] { return c.done; }), c.expected) << c.what;
        EXPECT_EQ(pumped, c.queued ? 1 : 0) << c.what << ": what was queued ran";
    }
    // A deadline already past still runs what is queued and asks once.
    MainQueue main;
    bool done = false;
    main.post([&] { done = true; });
    EXPECT_TRUE(main.pump_until(Clock::now() - 1s, [&] { return done; }));
}

}  // namespace
}  // namespace fennimar
