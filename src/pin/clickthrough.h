#pragma once
// Click-through while docked: the docked window is mostly transparent, so pointer input passes
// through it unless the cursor is on or near the strip.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "pin/state.h"

namespace fennimar {

struct ClickThroughInput {
    bool visible = false;
    bool dragging = false;
    DockStrip strip;
    std::optional<Point> cursor;
    std::optional<Point> position;  // window outer position
    std::optional<Size> size;       // window outer size
    std::optional<double> scale;    // window scale factor
};

// True when input should pass through the window.
bool clickthrough_decide(const ClickThroughInput& in);

// The watcher's rounds, on a task of their own: reads the strip, the drag slot, the window's
// snapshot and the pointer, and posts a changed decision to the main thread. A round costs one
// pointer query while docked and nothing else: it never waits for the main thread. Without a
// docked strip the watcher sleeps until one is committed.
class ClickThroughWatcher {
  public:
    static constexpr auto kPoll = std::chrono::milliseconds(12);
    static constexpr auto kWindowWait = std::chrono::milliseconds(50);

    explicit ClickThroughWatcher(std::shared_ptr<PinApp> app) : app_(std::move(app)) {}
    // One round; false when the window does not exist yet (wait and try again).
    bool round();
    // Rounds until the task is stopped.
    void run(std::stop_token stop);

  private:
    std::shared_ptr<PinApp> app_;
    std::optional<bool> applied_;
    std::optional<Point> cursor_;  // the pointer as last read
};

// Starts the watcher once per process, as a task of app->tasks (stopped at shut-down). Main
// thread.
void pin_watcher_start(const std::shared_ptr<PinApp>& app);

}  // namespace fennimar
