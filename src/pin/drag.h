#pragma once
// Drag sessions: the native side follows the pointer while the pin card or its docked strip is
// dragged, snaps to the work area's left or right edge, previews docking to the page and, on
// release, docks, drops the card or undocks a strip that was only clicked.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "pin/state.h"

namespace fennimar {

// Starts a session (the pin_begin_drag command); false when none could be started.
bool pin_begin_drag(PinApp& app, bool from_dock_source);
// One main-thread step for a cursor position.
void pin_drag_step(PinApp& app, std::uint64_t id, Point cursor);
// End by release or command: docks, drops or undocks.
PinState pin_drag_finish(PinApp& app, const DragSession& s);
// End by timeout or cancel: back where it started; nothing is saved.
PinState pin_drag_abort(PinApp& app, const DragSession& s);

// The pointer polling of one session. run() loops poll() with the poll interval on a task of
// its own until the session ends or the task is stopped; everything it finds is posted to the
// main thread. Only poll() and run() run on the follower's task; the rest on the main thread.
class DragFollower : public std::enable_shared_from_this<DragFollower> {
  public:
    static constexpr auto kPoll = std::chrono::milliseconds(8);
    static constexpr auto kReleaseSettle = std::chrono::milliseconds(16);
    static constexpr auto kNoPressTimeout = std::chrono::seconds(1);

    // `pressed`: the host saw the button go down for this drag already, so a button found up
    // at the first poll is the release (the page's call came late), not a press still to come.
    DragFollower(std::shared_ptr<PinApp> app, std::uint64_t id, bool pressed = false);
    // One poll; false when the follower is done. `settle` waits between seeing the release and
    // posting it (a sleep on the thread, nothing in tests).
    bool poll(const std::function<void(std::chrono::milliseconds)>& settle);
    void run(std::stop_token stop);

    std::uint64_t id() const { return id_; }

  private:
    struct Shared {
        std::mutex mutex;
        std::optional<Point> point;
        std::atomic<bool> pending{false};
    };
    static void schedule(const std::shared_ptr<PinApp>& app, std::uint64_t id,
                         const std::shared_ptr<Shared>& shared);
    static void apply_main(const std::shared_ptr<PinApp>& app, std::uint64_t id,
                           const std::shared_ptr<Shared>& shared);
    static void release_main(const std::shared_ptr<PinApp>& app, std::uint64_t id,
                             const std::shared_ptr<Shared>& shared);
    void point_post(Point p);

    std::shared_ptr<PinApp> app_;
    std::uint64_t id_;
    std::chrono::steady_clock::time_point deadline_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::optional<Point> last_;
    bool was_pressed_ = false;
};

}  // namespace fennimar
