/*
 * Runs a drag as a session record held in the app: main-thread steps read it, change it and store
 * it again, while a follower task polls the pointer and posts what it finds. The session is stored
 * before its follower starts, and the follower's closing calls take it out by id before they
 * finish or abort it, so a session ended elsewhere is not ended twice. Polls and posted calls
 * share one slot with the newest point, so a slow main thread skips stale positions instead of
 * queueing them.
 */
#include "pin/drag.h"

#include <algorithm>
#include <cmath>

#include "pin/placement.h"

namespace fennimar {
namespace {

// Unscaled length; the step multiplies it by the scale of the monitor under the cursor, so 5
// becomes 10 at scale 2.
constexpr double kClickRadius = 5;
constexpr double kNarrowWindow = 88;

// Subtracts in 64 bits and clamps, so that extreme coordinates stop at the int32 limits instead of
// overflowing.
std::int32_t sat_sub(std::int32_t a, std::int32_t b) {
    return clamp_i32(std::int64_t{a} - b);
}

// Keeps a grab offset inside the card: for size 300, -5 gives 0 and 400 gives 299. The inner max
// holds the upper bound at 0 for an empty size, as std::clamp needs bounds in order.
std::int32_t grab_clamp(std::int64_t v, std::int64_t size) {
    return clamp_i32(std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(0, size - 1)));
}

}  // namespace

bool pin_begin_drag(PinApp& app, bool dock_source) {
    PinWindowSystem& w = *app.window;
    if (!w.exists() || !w.is_visible().value_or(false)) return false;
    const PinState state = pin_state_load(app);
    const bool dock_origin = pin_mode_docked(state.mode) || dock_source;
    // A docked window may be letting clicks through. While a session is active the click-through
    // watcher decides against that, but only from its next round.
    if (dock_origin) (void)w.set_pass_through(false);
    const auto pos = w.outer_position();
    if (!pos) return false;
    const Size outer = w.outer_size().value_or(Size{pin_len::kFallbackWidth, pin_len::kFallbackHeight});
    // The press the host saw, where it can tell: on a slow machine the page's call arrives
    // after the pointer has moved on (or the button is up again), and the grab must be where
    // the button went down, or the card jumps under the pointer.
    const std::optional<PointerPress> host_press = w.last_press();
    // If the cursor cannot be read either, there is no press: the grab becomes the card's centre
    // and the session cannot end as a click.
    const std::optional<Point> press =
        host_press ? std::optional(host_press->at) : app.pointer->cursor();

    // The monitor under the press comes first, because scale and insets should fit the place where
    // the pointer is. With no monitor at all the scale is 1.0 and the ratio stays 0.5.
    std::optional<MonitorInfo> m;
    if (press) m = pin_monitor_at_point(app, *press);
    if (!m) m = w.current_monitor();
    if (!m) m = pin_monitor_at_point(app, *pos);
    if (!m) m = pin_monitor_primary(app);

    const double s = m ? scale_usable(m->scale) : 1.0;
    const CardInsets insets = m ? card_insets(s) : CardInsets{};
    const std::optional<DockSide> side = pin_mode_side(state.mode);
    const PinMode start_mode = dock_origin ? PinMode::Expanded : state.mode;
    const std::int64_t cw = size_px(pin_len::kCardWidth * s);
    const std::int64_t ch = m ? pin_card_size(app, s).height : outer.height;

    // The size the window takes once it floats: the computed card for a drag by the strip, the
    // window as it stands when it was not docked, otherwise card width with the present height.
    Size card;
    if (dock_source) {
        card = {static_cast<int>(std::min<std::int64_t>(cw, INT32_MAX)),
                static_cast<int>(std::max<std::int64_t>(1, ch))};
    } else if (!pin_mode_docked(state.mode)) {
        card = outer;
    } else {
        card = {static_cast<int>(std::min<std::int64_t>(cw, INT32_MAX)), std::max(1, outer.height)};
    }
    Point grab;
    if (press) {
        std::int64_t gx = std::int64_t{press->x} - pos->x;
        // On the right edge, card and docked window line up at their right sides, so the offset is
        // measured from there. Window at 1000 and 100 wide, card 400, press at 1090: 1090 - 1100 +
        // 400 = 390.
        if (dock_source && side == DockSide::Right) gx = std::int64_t{press->x} - (std::int64_t{pos->x} + outer.width) + cw;
        grab = {grab_clamp(gx, card.width), grab_clamp(std::int64_t{press->y} - pos->y, card.height)};
    } else {
        grab = {std::max(0, card.width) / 2, std::max(0, card.height) / 2};
    }
    double ratio = 0.5;
    if (m) {
        // A strip that stays on its edge keeps this first ratio, since the steps compute a new one
        // only in the other cases.
        ratio = dock_ratio_from_y(pos->y, static_cast<std::uint32_t>(std::max(0, outer.height)),
                                  m->work_area, insets.top, insets.bottom);
    }

    DragSession session;
    session.monitor_key = m ? std::optional(monitor_key_format(*m)) : std::nullopt;
    session.id = app.session_counter.fetch_add(1) + 1;
    session.start = *pos;
    session.current = *pos;
    session.grab = grab;
    session.card = card;
    session.ratio = ratio;
    session.insets = insets;
    session.press = press;
    session.dock_origin = dock_origin;
    session.from_dock = dock_source;
    // Can only go from true to false: a step clears it when the pointer reaches the click radius,
    // and coming back does not restore it.
    session.still_click = dock_source && press.has_value();
    session.side = side;
    session.start_mode = start_mode;
    app.drag_session_set(session);

    // A drag that starts docked shows its side at once; later steps emit only when the side
    // changes.
    dock_preview_emit(app, {session.id, side.has_value(), side, side ? 1.0 : 0.0});

    // A follower that cannot start would leave a session no release ever ends: end it here and
    // tell the page that no drag began.
    auto follower =
        std::make_shared<DragFollower>(app.shared_from_this(), session.id, host_press.has_value());
    if (!app.start_follower || !app.start_follower(follower)) {
        if (auto taken = app.drag_session_take_if(session.id)) (void)pin_drag_abort(app, *taken);
        return false;
    }
    return true;
}

// Works on a copy of the session and stores it before moving or resizing the window, so that code
// run by those calls already reads the new side and position.
void pin_drag_step(PinApp& app, std::uint64_t id, Point cursor) {
    PinWindowSystem& w = *app.window;
    if (!w.exists()) return;
    auto session = app.drag_session_get();
    if (!session || !w.is_visible().value_or(false) || session->id != id) return;
    DragSession s = std::move(*session);

    // Between screens the cursor is on no monitor; the session's last one then serves before the
    // primary.
    auto m = pin_monitor_at_point(app, cursor);
    if (!m) m = pin_monitor_find_by_key(app, s.monitor_key);
    if (!m) m = pin_monitor_primary(app);
    if (!m) return;
    const Rect wa = m->work_area;

    if (s.still_click && s.press) {
        const std::int64_t r = scaled_px(kClickRadius, m->scale);
        const std::int64_t dx = std::int64_t{cursor.x} - s.press->x;
        const std::int64_t dy = std::int64_t{cursor.y} - s.press->y;
        // Compares squares, strictly: with radius 5, a move of 3 across and 4 down gives 25 < 25,
        // which is false, and the click has become a drag.
        s.still_click = dx * dx + dy * dy < r * r;
    }
    const Point target{sat_sub(cursor.x, s.grab.x), sat_sub(cursor.y, s.grab.y)};
    const CardInsets insets = card_insets(m->scale);
    const auto cw = static_cast<std::uint32_t>(std::max(0, s.card.width));
    const auto chh = static_cast<std::uint32_t>(std::max(0, s.card.height));
    // The previous side goes in because letting go of an edge takes a longer distance than
    // catching it.
    const auto side = dock_side_detect(target.x, cw, wa, insets, s.side, m->scale);
    const std::string key = monitor_key_format(*m);
    const std::optional<DockSide> previous = s.side;

    if (!side) {
        const bool leaving = previous.has_value();
        Point p = target;
        // Only the step that leaves an edge clamps the card into the work area; later free steps
        // follow the pointer unclamped.
        if (leaving) {
            if (auto c = card_position_clamp(wa, cw, chh, target.x, target.y, insets, m->scale)) p = *c;
        }
        s.monitor_key = key;
        s.current = p;
        s.insets = insets;
        // From here on this is a drag of the card: a later return to an edge sets the card's own
        // bounds there and does not go through pin_dock_apply.
        s.from_dock = false;
        s.side.reset();
        app.drag_session_set(s);
        if (leaving) pin_card_mode_apply(app);
        auto outer = w.outer_size();
        if (outer && outer->width == s.card.width && outer->height == s.card.height) {
            app.move_expect(p);
            (void)w.set_position(p);
        } else {
            (void)pin_bounds_set(app, s.card, p);
        }
        if (leaving) {
            pin_card_show(app);
            dock_preview_emit(app, {id, false, std::nullopt, 0.0});
        }
        return;
    }

    // A strip on its own edge is not moved, however far the pointer goes up or down. Carried
    // straight to the other edge, it gets a new ratio and is docked there once; the next step
    // finds the side unchanged and keeps both.
    const bool keep = s.from_dock && previous == side;
    if (!keep) s.ratio = dock_ratio_from_y(target.y, chh, wa, insets.top, insets.bottom);
    s.monitor_key = key;
    s.current = target;
    s.insets = insets;
    s.side = side;
    app.drag_session_set(s);
    if (s.from_dock) {
        if (!keep) (void)pin_dock_apply(app, *side, *m, s.ratio);
    } else if (auto d = dock_position_compute(*side, wa, cw, chh, s.ratio, insets)) {
        (void)pin_bounds_apply(app, s.card, *d);
    }
    if (previous != side) dock_preview_emit(app, {id, true, side, 1.0});
}

// Expects a session already taken out of the app. A press that stayed within the click radius
// undocks; a side, with a window and a monitor to dock on, docks; anything else drops the card at
// the session's last position.
PinState pin_drag_finish(PinApp& app, const DragSession& s) {
    if (s.still_click) return pin_undock(app);
    PinState state = pin_state_load(app);
    const bool has_window = app.window->exists();
    std::optional<MonitorInfo> m;
    if (has_window) {
        m = pin_monitor_find_by_key(app, s.monitor_key);
        if (!m) m = app.window->current_monitor();
        if (!m) m = pin_monitor_primary(app);
    }
    if (s.side && has_window && m) {
        state.mode = pin_mode_docked_on(*s.side);
        state.peeking = false;
        state.dock_monitor = monitor_key_format(*m);
        // std::clamp would hand a NaN through, so non-finite ratios are caught first and become
        // 0.5, the middle.
        state.dock_y_ratio = std::isfinite(s.ratio) ? std::clamp(s.ratio, 0.0, 1.0) : 0.5;
        pin_card_mode_apply(app);
        pin_state_save(app, state);
        pin_card_show(app);
    } else {
        state.mode = s.dock_origin ? PinMode::Expanded : s.start_mode;
        state.peeking = false;
        state.dock_monitor.reset();
        pin_state_save(app, state);
        if (has_window) {
            // The size is computed anew for the monitor of the drop, since the session's card size
            // dates from the start of the drag and may belong to another scale.
            if (m) (void)pin_bounds_set(app, pin_card_size(app, m->scale), s.current);
            pin_card_show(app);
        }
        pin_position_save(app, s.current);
    }
    pin_state_broadcast(app);
    return state;
}

PinState pin_drag_abort(PinApp& app, const DragSession& s) {
    PinWindowSystem& w = *app.window;
    // Still set only if no step took the strip off an edge. Such a strip goes back to its dock,
    // other drags to the start position.
    if (s.from_dock) {
        if (w.exists()) {
            auto m = pin_monitor_find_by_key(app, s.monitor_key);
            if (!m) m = w.current_monitor();
            if (m && s.side) {
                // Tells a wide window from one already narrow: 88 scaled plus 1, so 89 at scale 1
                // and 177 at scale 2. Only a window wider than that is docked again; a narrower
                // one is just moved back.
                const std::int64_t t =
                    std::isfinite(m->scale) && m->scale > 0
                        ? std::max<std::int64_t>(1, scaled_px(kNarrowWindow, m->scale)) + 1
                        : 89;
                auto outer = w.outer_size();
                if (outer && outer->width > t) {
                    (void)pin_dock_apply(app, *s.side, *m, s.ratio);
                } else {
                    app.move_expect(s.start);
                    (void)w.set_position(s.start);
                }
            }
        }
        pin_card_show(app);
    } else {
        if (w.exists()) {
            app.move_expect(s.start);
            (void)w.set_position(s.start);
        }
        pin_card_show(app);
    }
    pin_state_broadcast(app);
    return pin_state_load(app);
}

// --- follower ---

DragFollower::DragFollower(std::shared_ptr<PinApp> app, std::uint64_t id, bool pressed)
    : app_(std::move(app)), id_(id), deadline_(app_->now() + kNoPressTimeout),
      was_pressed_(pressed) {}

void DragFollower::apply_main(const std::shared_ptr<PinApp>& app, std::uint64_t id,
                              const std::shared_ptr<Shared>& shared) {
    std::optional<Point> p;
    {
        std::lock_guard lock(shared->mutex);
        p = std::exchange(shared->point, std::nullopt);
    }
    if (p) pin_drag_step(*app, id, *p);
    // Cleared before the slot is looked at again. A point written during the step found the flag
    // set and posted nothing, so without this second look the last position could be left lying.
    // If the poller sees the cleared flag at the same moment, the exchange lets only one of the
    // two post.
    shared->pending = false;
    bool again = false;
    if (app->drag_session_is_current(id)) {
        std::lock_guard lock(shared->mutex);
        again = shared->point.has_value();
    }
    if (again && !shared->pending.exchange(true)) schedule(app, id, shared);
}

void DragFollower::schedule(const std::shared_ptr<PinApp>& app, std::uint64_t id,
                            const std::shared_ptr<Shared>& shared) {
    // The call owns the app and the slot through shared pointers, so it may run after the follower
    // has gone.
    app->main->post([app, id, shared] { apply_main(app, id, shared); });
}

// The last step and the end happen in one main-thread call, so no other posted step comes between
// them. An apply_main still queued then finds its session gone.
void DragFollower::release_main(const std::shared_ptr<PinApp>& app, std::uint64_t id,
                                const std::shared_ptr<Shared>& shared) {
    std::optional<Point> p;
    {
        std::lock_guard lock(shared->mutex);
        p = std::exchange(shared->point, std::nullopt);
    }
    // Where the host saw this drag's press come up is where it ended, wherever the pointer
    // has gone since.
    const auto session = app->drag_session_get();
    // The host's last press may by now be another one, so its release counts only when it began
    // where this session did.
    if (session && session->id == id && session->press) {
        const auto host = app->window->last_press();
        if (host && host->released_at && host->at.x == session->press->x &&
            host->at.y == session->press->y)
            p = host->released_at;
    }
    if (p) pin_drag_step(*app, id, *p);
    // Nobody waits on the follower for the new state: the pages hear it through the broadcast.
    if (auto s = app->drag_session_take_if(id)) (void)pin_drag_finish(*app, *s);
}

// Stores the point before testing the flag: a call already pending will pick it up, and several
// polls during one slow step cost a single further call.
void DragFollower::point_post(Point p) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->point = p;
    }
    if (shared_->pending.exchange(true)) return;
    schedule(app_, id_, shared_);
}

bool DragFollower::poll(const std::function<void(std::chrono::milliseconds)>& settle) {
    if (!app_->drag_session_is_current(id_)) return false;
    const bool pressed = app_->pointer->left_down();
    if (pressed) {
        auto p = app_->pointer->cursor();
        if (p && (!last_ || last_->x != p->x || last_->y != p->y)) {
            point_post(*p);
            last_ = p;
        }
    } else if (was_pressed_) {
        // Stored without scheduling, because release_main, posted below, takes it from the slot.
        if (auto p = app_->pointer->cursor()) {
            std::lock_guard lock(shared_->mutex);
            shared_->point = p;
        }
        // The pause comes before the post, so a release the host records meanwhile is there when
        // release_main looks for it.
        settle(kReleaseSettle);
        app_->main->post([app = app_, id = id_, shared = shared_] { release_main(app, id, shared); });
        return false;
    } else if (app_->now() >= deadline_) {
        // Reached only while no press was ever seen. Taking the session by id on the main thread
        // leaves alone one that has ended since.
        app_->main->post([app = app_, id = id_] {
            if (auto s = app->drag_session_take_if(id)) (void)pin_drag_abort(*app, *s);
        });
        return false;
    }
    was_pressed_ = pressed;
    return true;
}

void DragFollower::run(std::stop_token stop) {
    // A stop only shortens this wait; poll still posts the release after it.
    auto settle = [&stop](std::chrono::milliseconds d) { sleep_for(stop, d); };
    while (poll(settle)) {
        if (!sleep_for(stop, kPoll)) return;  // shut-down: nothing more is posted
    }
}

}  // namespace fennimar
