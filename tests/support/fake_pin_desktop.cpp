/*
 * Drives drag followers step by step without threads or real time. PinRig wires the fake window,
 * pointer and clock into the app and collects the followers it starts; press(), move() and
 * release() change the pointer and then call poll(). The app keeps pointers into the rig, so it
 * must not be used after the rig is gone.
 */
#include "support/fake_pin_desktop.h"

namespace fennimar::test {

std::optional<MonitorInfo> FakePinWindow::current_monitor() {
    for (const auto& m : monitor_list.list) {
        const Rect& b = m.bounds;
        // Only the window's top-left corner counts, and the right and bottom edges are outside: on
        // a 1920-wide monitor at 0, x = 1919 matches and 1920 does not.
        if (b.x <= pos.x && pos.x < b.x + b.width && b.y <= pos.y && pos.y < b.y + b.height)
            return m;
    }
    return std::nullopt;
}

std::vector<Json> FakePinWindow::emitted(std::string_view name) const {
    std::vector<Json> out;
    for (const auto& [e, p] : events) {
        if (e == name) out.push_back(p);
    }
    return out;
}

PinRig::PinRig() {
    window.monitor_list = {{{"", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}}, 0};
    app->window = &window;
    app->pointer = &pointer;
    app->now = [this] { return clock; };
    app->main = &window.queue;
    app->start_follower = [this](std::shared_ptr<DragFollower> f) {
        if (refuse_threads) return false;
        followers.push_back(std::move(f));
        return true;
    };
}

void PinRig::poll() {
    std::vector<std::shared_ptr<DragFollower>> live;
    for (auto& f : followers) {
        if (f->poll([](std::chrono::milliseconds) {})) live.push_back(f);
    }
    followers = std::move(live);
    // Pumped last: a queued callback that starts a follower appends to `followers`, which would
    // upset the loop or be lost in the assignment above.
    window.queue.pump();
}

void PinRig::press(Point p) {
    pointer.at = p;
    pointer.down = true;
    poll();
}

void PinRig::move(Point p) {
    pointer.at = p;
    poll();
}

void PinRig::release() {
    pointer.down = false;
    poll();
}

}  // namespace fennimar::test
