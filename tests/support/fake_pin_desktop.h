#pragma once
// A fake desktop for the pin logic: monitors, the one pin window, a pointer, a clock and a
// main-thread queue that the test drains.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pin/drag.h"
#include "pin/state.h"
#include "pin/window_system.h"
#include "runtime/main_thread.h"

namespace fennimar::test {

class FakePinWindow : public PinWindowSystem {
  public:
    bool exists() override { return present; }
    std::optional<bool> is_visible() override {
        return present ? std::optional(visible) : std::nullopt;
    }
    std::optional<Point> outer_position() override { return pos; }
    std::optional<Size> outer_size() override { return size; }
    std::optional<double> scale_factor() override { return scale; }
    std::optional<MonitorList> monitors() override { return monitor_list; }
    std::optional<MonitorInfo> current_monitor() override;
    bool show() override { return visible = true; }
    bool hide() override {
        visible = false;
        return true;
    }
    bool set_pass_through(bool on) override {
        pass_through = on;
        ++pass_through_calls;
        return true;
    }
    bool set_visible_area(std::optional<RoundedRect> area) override {
        visible_area = area;
        return true;
    }
    bool move_resize(Size s, Point p) override {
        size = s;
        moved(p);
        return true;
    }
    bool set_size(Size s) override {
        size = s;
        return true;
    }
    bool set_logical_size(double w, double h) override {
        size = {static_cast<int>(w), static_cast<int>(h)};
        return true;
    }
    bool set_position(Point p) override {
        moved(p);
        return true;
    }
    void emit(std::string_view event, const Json& payload) override {
        events.push_back({std::string(event), payload});
    }
    std::optional<PointerPress> last_press() override { return press; }
    // From the fields, under snapshot_mutex: a test that runs the watcher on its own task
    // changes them under that lock.
    std::optional<WindowState> snapshot() override {
        std::lock_guard lock(snapshot_mutex);
        if (!present) return std::nullopt;
        return WindowState{.visible = visible, .outer_position = pos, .outer_size = size,
                           .inner_size = size, .scale = scale};
    }

    // Events of one name, in order.
    std::vector<Json> emitted(std::string_view name) const;

    bool present = true;
    bool visible = true;
    Point pos{1000, 100};
    Size size{308, 262};
    double scale = 1.0;
    bool pass_through = false;
    int pass_through_calls = 0;
    std::optional<RoundedRect> visible_area;
    MonitorList monitor_list;
    std::vector<Point> moves;
    std::vector<std::pair<std::string, Json>> events;
    // What the host saw of the last press in the page; none: a host that cannot tell.
    std::optional<PointerPress> press;
    std::mutex snapshot_mutex;
    // The main thread's queue (the app's `main`): the test pumps it.
    MainQueue queue;

  private:
    void moved(Point p) {
        pos = p;
        moves.push_back(p);
    }
};

class FakePointer : public PinPointer {
  public:
    bool left_down() override { return down; }
    std::optional<Point> cursor() override { return at; }
    bool down = false;
    std::optional<Point> at;
};

// One 1920 × 1080 monitor (work area 1920 × 1040) unless the test changes it, a clock that only
// moves when told, and followers kept for the test to poll.
struct PinRig {
    PinRig();
    void advance(std::chrono::milliseconds d) { clock += d; }
    // Polls every live follower once and drains the main queue.
    void poll();
    // Presses at `p` (button down) and polls.
    void press(Point p);
    void move(Point p);
    void release();

    std::shared_ptr<PinApp> app = std::make_shared<PinApp>();
    FakePinWindow window;
    FakePointer pointer;
    std::chrono::steady_clock::time_point clock{std::chrono::seconds(1000)};
    std::vector<std::shared_ptr<DragFollower>> followers;
    bool refuse_threads = false;
};

}  // namespace fennimar::test
