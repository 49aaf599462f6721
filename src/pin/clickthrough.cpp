#include "pin/clickthrough.h"

#include <cmath>
#include <thread>

namespace fennimar {

bool clickthrough_decide(const ClickThroughInput& in) {
    if (!in.visible || in.dragging || !in.strip.side || !in.cursor || !in.position || !in.size)
        return false;
    const double s = in.scale && std::isfinite(*in.scale) && *in.scale > 0 ? *in.scale : 1.0;
    const std::int64_t w = std::max(1, scaled_px(pin_len::kStripWidth, s));
    const std::int64_t h = std::max(1, scaled_px(in.strip.height, s));
    const std::int64_t width = std::min<std::int64_t>(std::max(0, in.size->width), INT32_MAX);
    const std::int64_t margin = scaled_px(pin_len::kSideMargin, s);
    const std::int64_t left = *in.strip.side == DockSide::Left
                                  ? std::int64_t{in.position->x} + margin
                                  : std::int64_t{in.position->x} + width - margin - w;
    const std::int64_t top = std::int64_t{in.position->y} + scaled_px(pin_len::kTopMargin, s);
    const std::int64_t t = scaled_px(10, s);
    const std::int64_t cx = in.cursor->x;
    const std::int64_t cy = in.cursor->y;
    const bool near = left - t <= cx && cx < left + w + t && top - t <= cy && cy < top + h + t;
    return !near;
}

bool ClickThroughWatcher::round() {
    ClickThroughInput in;
    in.strip = app_->dock_strip_get();
    in.dragging = app_->drag_session_active();
    // Only a docked strip asks anything, and then the window's snapshot (no round trip to the
    // main thread) and the pointer once.
    if (in.strip.side && !in.dragging) {
        const auto snap = app_->window->snapshot();
        if (!snap) return false;
        in.visible = snap->visible;
        if (in.visible) {
            if (!cursor_ || app_->pointer->may_have_moved()) cursor_ = app_->pointer->cursor();
            in.cursor = cursor_;
        }
        in.position = snap->outer_position;
        in.size = snap->outer_size;
        in.scale = snap->scale;
    }
    const bool ignore = clickthrough_decide(in);
    if (!applied_ || *applied_ != ignore) {
        applied_ = ignore;  // a failed call is not retried until the decision changes
        app_->main->post([app = app_, ignore] {
            // The main thread may have left docked behaviour or begun a drag since: then the
            // window keeps taking clicks, and the next round decides again.
            if (ignore && (!app->dock_strip_get().side || app->drag_session_active())) return;
            (void)app->window->set_pass_through(ignore);
        });
    }
    return true;
}

void ClickThroughWatcher::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (!round()) {
            sleep_for(stop, kWindowWait);
        } else if (applied_ == false && !app_->dock_strip_get().side) {
            // Without a strip the decision stays "take clicks" whatever else happens: nothing
            // to poll until one is committed.
            app_->dock_strip_wait(stop);
        } else {
            // A plain sleep is one system call a round (the point of the poll is to cost
            // nothing); a stop request is seen within one poll.
            std::this_thread::sleep_for(kPoll);
        }
    }
}

void pin_watcher_start(const std::shared_ptr<PinApp>& app) {
    if (app->watcher_started.exchange(true)) return;
    // A failure to start it ends start-up (the spawn throws).
    app->tasks->spawn("pin click-through",
                      [watcher = ClickThroughWatcher(app)](std::stop_token stop) mutable {
                          watcher.run(stop);
                      });
}

}  // namespace fennimar
