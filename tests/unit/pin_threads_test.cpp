// The click-through watcher and the drag follower on real tasks, as the program runs them: what
// they decide reaches the main thread, a release docks, and a stop request ends both. The
// ThreadSanitizer stage runs these on real threads.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "common/tasks.h"
#include "db/settings.h"
#include "pin/clickthrough.h"
#include "pin/drag.h"
#include "pin/settings.h"
#include "support/fake_pin_desktop.h"
#include "support/test_db.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;

// The mouse as the test moves it while tasks read it.
class SharedPointer final : public PinPointer {
  public:
    bool left_down() override {
        std::lock_guard lock(mutex_);
        return down_;
    }
    std::optional<Point> cursor() override {
        std::lock_guard lock(mutex_);
        return at_;
    }
    void set(Point at, bool down) {
        std::lock_guard lock(mutex_);
        at_ = at;
        down_ = down;
    }

  private:
    std::mutex mutex_;
    std::optional<Point> at_;
    bool down_ = false;
};

class PinThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.app->db = &db.db();
        rig.app->pointer = &pointer;
        rig.app->tasks = &tasks;
        rig.app->now = [] { return std::chrono::steady_clock::now(); };
        rig.app->start_follower = [this](std::shared_ptr<DragFollower> f) {
            tasks.spawn("pin drag", [this, f](std::stop_token stop) {
                f->run(stop);
                // An end posts nothing of its own: wake the test's wait for it.
                ++followers_ended;
                rig.window.queue.post([] {});
            });
            return true;
        };
    }

    // The test's thread is the main thread: it runs what the tasks post until `done` holds.
    bool pump_until(const std::function<bool()>& done) {
        return rig.window.queue.pump_until(std::chrono::steady_clock::now() + 20s, done);
    }
    std::optional<std::string> mode() {
        auto g = db.lock();
        return config_get(g.conn(), config_key::kPinMode).value();
    }

    test::TestDb db;
    test::PinRig rig;
    SharedPointer pointer;
    std::atomic<int> followers_ended{0};
    // Last: its tasks stop and are joined before anything they use goes.
    Tasks tasks;
};

TEST_F(PinThreads, TheWatcherTaskDecidesFromItsOwnThreadAndStops) {
    {
        std::lock_guard lock(rig.window.snapshot_mutex);
        rig.window.pos = {-18, 100};
    }
    pointer.set({900, 500}, false);
    rig.app->dock_strip_set(138, DockSide::Left);
    pin_watcher_start(rig.app);
    pin_watcher_start(rig.app);
    EXPECT_EQ(tasks.running(), 1u) << "one watcher per process";
    ASSERT_TRUE(pump_until([&] { return rig.window.pass_through; })) << "away from the strip";
    pointer.set({10, 150}, false);
    ASSERT_TRUE(pump_until([&] { return !rig.window.pass_through; })) << "on the strip";
    pointer.set({900, 500}, false);
    ASSERT_TRUE(pump_until([&] { return rig.window.pass_through; }));
    {
        std::lock_guard lock(rig.window.snapshot_mutex);
        rig.window.visible = false;
    }
    ASSERT_TRUE(pump_until([&] { return !rig.window.pass_through; })) << "hidden";
    EXPECT_EQ(tasks.stop_all(5s), 0u) << "the watcher hears its stop";
}

TEST_F(PinThreads, TheFollowerTaskDocksOnReleaseAndAStopEndsItQuietly) {
    pointer.set({1010, 105}, true);
    ASSERT_TRUE(pin_begin_drag(*rig.app, false));
    for (int x : {800, 500, 200}) {
        pointer.set({x, 300}, true);
        ASSERT_TRUE(pump_until([&] { return rig.window.pos.x == x - 10; })) << x;
    }
    pointer.set({2, 300}, true);
    ASSERT_TRUE(pump_until([&] { return rig.window.pos.x == -18; })) << "snapped to the edge";
    pointer.set({2, 300}, false);
    ASSERT_TRUE(pump_until([&] { return mode() == "docked_left"; }));
    ASSERT_TRUE(pump_until([&] { return followers_ended == 1; })) << "the follower ended";

    // A drag under way when the program stops: the follower ends at its stop, posting nothing.
    pointer.set({20, 450}, true);
    ASSERT_TRUE(pin_begin_drag(*rig.app, true));
    EXPECT_EQ(tasks.stop_all(5s), 0u);
    rig.window.queue.pump();
    EXPECT_TRUE(rig.app->drag_session_active()) << "nothing finished or aborted it";
    EXPECT_EQ(mode(), "docked_left");
}

}  // namespace
}  // namespace fennimar
