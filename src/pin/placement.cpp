/*
 * Decides which monitor the pin window belongs to and where on it the window goes, then moves it
 * there and keeps the stored state in step. Showing, docking and undocking all size the card with
 * pin_card_size and go through pin_bounds_set or pin_bounds_apply. Those announce a target with
 * move_expect before moving, which lets pin_moved_handle tell the program's own moves from someone
 * else's and save just the latter.
 */
#include "pin/placement.h"

#include <algorithm>

namespace fennimar {
namespace {

std::optional<MonitorInfo> current_or(PinApp& app, std::optional<MonitorInfo> m) {
    if (m) return m;
    return app.window->current_monitor();
}

}  // namespace

std::optional<MonitorInfo> pin_monitor_find_by_key(PinApp& app,
                                                   std::optional<std::string_view> key) {
    auto list = app.window->monitors();
    if (!list) return std::nullopt;
    // MonitorSet merely views the local list, which is fine because the match is returned as a
    // copy.
    return monitor_find_by_key(MonitorSet{list->list, list->primary}, key);
}

std::optional<MonitorInfo> pin_monitor_at_point(PinApp& app, Point p) {
    auto list = app.window->monitors();
    if (!list) return std::nullopt;
    return monitor_at_point(list->list, p.x, p.y);
}

std::optional<MonitorInfo> pin_monitor_primary(PinApp& app) {
    auto list = app.window->monitors();
    // The index is checked against the list, so a stale or missing primary gives none instead of a
    // read past the end.
    if (!list || !list->primary || *list->primary >= list->list.size()) return std::nullopt;
    return list->list[*list->primary];
}

// A key that matches no monitor already yields the primary in the first step. The point, the
// current monitor and the last step matter when that lookup comes back empty.
std::optional<MonitorInfo> dock_monitor_find(PinApp& app, std::optional<std::string_view> key,
                                             std::optional<Point> point) {
    auto m = pin_monitor_find_by_key(app, key);
    if (!m && point) m = pin_monitor_at_point(app, *point);
    m = current_or(app, m);
    if (!m) m = pin_monitor_primary(app);
    return m;
}

// With a recorded height of 360 and a scale of 1.5 the card is 462 × 540 physical pixels.
Size pin_card_size(PinApp& app, double scale) {
    return card_size_compute(app.card_height(), app.window->outer_size(),
                             app.window->scale_factor(), scale);
}

// The target is announced before the move, since the Moved event it causes would otherwise be
// saved as a position the user chose. The fallback announces it again right before set_position.
// If set_size fails, the position is not attempted.
bool pin_bounds_set(PinApp& app, Size size, Point p) {
    app.move_expect(p);
    if (app.window->move_resize(size, p)) return true;
    if (!app.window->set_size(size)) return false;
    app.move_expect(p);
    return app.window->set_position(p);
}

// Spares the window a resize when just the position differs; an unreadable size takes the full
// path.
bool pin_bounds_apply(PinApp& app, Size size, Point p) {
    auto outer = app.window->outer_size();
    if (outer && outer->width == size.width && outer->height == size.height) {
        app.move_expect(p);
        return app.window->set_position(p);
    }
    return pin_bounds_set(app, size, p);
}

std::optional<Point> pin_dock_apply(PinApp& app, DockSide side, const MonitorInfo& m,
                                    double ratio) {
    if (!app.window->exists()) return std::nullopt;
    const Size size = pin_card_size(app, m.scale);
    auto p = dock_position_compute(side, m.work_area, size.width, size.height, ratio,
                                   card_insets(m.scale));
    if (!p) return std::nullopt;
    (void)pin_bounds_apply(app, size, *p);
    return p;
}

// Picks the corner first and the size second, because the size depends on the scale of the monitor
// that holds the corner. Without a usable saved corner or a primary monitor the window stays where
// it is.
void pin_place_on_show(PinApp& app) {
    const auto outer = app.window->outer_size();
    std::optional<Point> target;
    if (auto saved = pin_position_load(app)) {
        auto list = app.window->monitors();
        if (list && saved_position_usable(list->list, *saved, outer)) target = saved;
    }
    if (!target) {
        auto primary = pin_monitor_primary(app);
        if (!primary) return;
        target = default_card_position(*primary, outer);
    }
    // A saved corner may lie off every monitor while the card's centre is on one; the primary's
    // scale is used then.
    auto m = pin_monitor_at_point(app, *target);
    if (!m) m = pin_monitor_primary(app);
    if (m) {
        (void)pin_bounds_set(app, pin_card_size(app, m->scale), *target);
    } else {
        app.move_expect(*target);
        (void)app.window->set_position(*target);
    }
}

// Needs the state from before undocking, as the docked mode tells which edge to use.
void pin_card_place_from_dock(PinApp& app, const PinState& state) {
    if (!pin_mode_docked(state.mode)) return;
    auto pos = app.window->outer_position();
    if (!pos) return;
    auto m = pin_monitor_find_by_key(app, state.dock_monitor);
    m = current_or(app, m);
    if (!m) m = pin_monitor_primary(app);
    if (!m) return;
    const Size size = pin_card_size(app, m->scale);
    const Rect& wa = m->work_area;
    if (wa.width < 1 || wa.height < 1) return;
    // The window's edge meets the work area's edge, so its transparent margin keeps the visible
    // card a little way in. For a work area of 0 to 1920 and a 308 wide card on the right, x is
    // 1612. The sums are 64-bit so they cannot overflow.
    const std::int64_t x = state.mode == PinMode::DockedLeft
                               ? std::int64_t{wa.x}
                               : std::max<std::int64_t>(wa.x, std::int64_t{wa.x} + wa.width - size.width);
    const std::int64_t top = std::int64_t{wa.y} - scaled_px(pin_len::kTopMargin, m->scale);
    // The bottom limit is raised to at least the top one, because std::clamp requires ordered
    // limits and a card taller than the area would reverse them. At scale 1, a 1040 tall area at y
    // 0 and a 360 tall card allow y from -12 to 704.
    const std::int64_t bottom = std::max(
        top, std::int64_t{wa.y} + wa.height - size.height + scaled_px(pin_len::kBottomMargin, m->scale));
    const Point p{clamp_i32(x), clamp_i32(std::clamp<std::int64_t>(pos->y, top, bottom))};
    if (pin_bounds_set(app, size, p)) pin_position_save(app, p);
}

// Places the window before showing it, so it does not first appear at its old spot. A docked pin
// with no monitor to be found is still shown, unmoved.
void pin_show(PinApp& app) {
    if (!app.window->exists()) return;
    const PinState state = pin_state_load(app);
    if (auto side = pin_mode_side(state.mode)) {
        if (auto m = dock_monitor_find(app, state.dock_monitor, std::nullopt)) {
            (void)pin_dock_apply(app, *side, *m, state.dock_y_ratio);
        }
        pin_card_show(app);
    } else {
        pin_place_on_show(app);
        pin_card_show(app);
    }
    pin_visible_config_set(app, true);
    app.window->emit("pin-shown", nullptr);
    pin_state_broadcast(app);
}

PinState pin_undock(PinApp& app, std::optional<PinMode> mode) {
    PinState state = pin_state_load(app);
    // Has to run before the mode and dock monitor are overwritten below, since both are read to
    // find the edge.
    if (app.window->exists()) pin_card_place_from_dock(app, state);
    state.mode = mode                               ? *mode
                 : state.mode == PinMode::Collapsed ? PinMode::Collapsed
                                                    : PinMode::Expanded;
    state.peeking = false;
    state.dock_monitor.reset();
    pin_state_save(app, state);
    pin_card_show(app);
    pin_state_broadcast(app);
    return state;
}

// Saves a corner only for a visible, undocked card moved from outside. Echoes of the program's own
// moves and moves during a drag are dropped, and a docked position must not replace the card's
// saved corner. The monitor is just a check that one exists.
void pin_moved_handle(PinApp& app, Point p) {
    if (app.move_is_echo(p)) return;
    if (app.drag_session_get()) return;
    if (!pin_is_visible(app)) return;
    auto m = app.window->current_monitor();
    if (!m) m = pin_monitor_at_point(app, p);
    if (!m) m = pin_monitor_primary(app);
    if (!m) return;
    if (pin_mode_docked(pin_state_load(app).mode)) return;
    pin_position_save(app, p);
}

}  // namespace fennimar
