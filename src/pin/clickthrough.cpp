#include "pin/clickthrough.h"

#include <cmath>
#include <thread>

namespace fennimar {

bool clickthrough_decide(const ClickThroughInput& in) {
    if (!in.visible || in.dragging || !in.strip.side || !in.cursor || !in.position || !in.size)
        return false;
    const double s = in.scale && std::isfinite(*in.scale) && *in.scale > 0 ? *in.scale : 1.0;
    const std::int64_t w = std::max(1, scaled_px(52, s));
    const std::int64_t h = std::max(1, scaled_px(in.strip.height, s));
    const std::int64_t width = std::min<std::int64_t>(std::max(0, in.size->width), INT32_MAX);
    const std::int64_t left = *in.strip.side == DockSide::Left
                                  ? std::int64_t{in.position->x} + scaled_px(18, s)
                                  : std::int64_t{in.position->x} + width - scaled_px(18, s) - w;
    const std::int64_t top = std::int64_t{in.position->y} + scaled_px(12, s);
    const std::int64_t t = scaled_px(10, s);
    const std::int64_t cx = in.cursor->x;
    const std::int64_t cy = in.cursor->y;
    const bool near = left - t <= cx && cx < left + w + t && top - t <= cy && cy < top + h + t;
    return !near;
}

bool ClickThroughWatcher::round() {
    PinWindowSystem& w = *app_->window;
    ClickThroughInput in;
    in.strip = app_->dock_strip_get();
    in.dragging = app_->drag_session_get().has_value();
    // Only a docked strip asks the window anything: the window's answers come from the main
    // thread, which a card or a drag should not be kept busy with.
    if (in.strip.side && !in.dragging) {
        const auto visible = w.is_visible();
        if (!visible) return false;
        in.visible = *visible;
        if (in.visible) in.cursor = app_->pointer->cursor();
        if (in.cursor) {
            in.position = w.outer_position();
            in.size = w.outer_size();
            in.scale = w.scale_factor();
        }
    }
    const bool ignore = clickthrough_decide(in);
    if (!applied_ || *applied_ != ignore) {
        (void)w.set_pass_through(ignore);
        applied_ = ignore;  // a failed call is not retried until the decision changes
    }
    return true;
}

void ClickThroughWatcher::run() {
    while (true) {
        std::this_thread::sleep_for(round() ? kPoll : kWindowWait);
    }
}

void pin_watcher_start(const std::shared_ptr<PinApp>& app) {
    if (app->watcher_started.exchange(true)) return;
    // The thread outlives every caller; a failure to create it ends start-up.
    std::thread([watcher = ClickThroughWatcher(app)]() mutable { watcher.run(); }).detach();
}

}  // namespace fennimar
