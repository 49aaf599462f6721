/*
 * Carries out the commands the pin page sends and binds each body to its name in the registry. The
 * window commands load the stored PinState, combine it with a running drag session and drive the
 * window through PinApp; the goal commands work on the database under its lock. pin_resize records
 * the card height that later sizing reads back through pin_card_size, so resizing, docking and
 * undocking share that one value. Many bodies treat a missing window or an outdated request as
 * success, so the page gets an error mainly when a window or database call fails.
 */
#include "pin/pin_commands.h"

#include <cmath>

#include "db/goal_repo.h"
#include "db/todo_repo.h"
#include "db/db_text.h"
#include "ipc/invoke.h"
#include "pin/drag.h"
#include "pin/placement.h"
#include "pin/settings.h"

namespace fennimar {
namespace {

constexpr std::size_t kMaxPinned = 3;
// Outer strip heights in logical pixels, margins included: 76 to 226 outside leaves 40 to 190 for
// the visible strip once kStripMargins is taken off.
constexpr double kStripMinOuter = 76;
constexpr double kStripMaxOuter = 226;
// The same lengths as pin_len::kTopMargin and kBottomMargin; they have to change together.
constexpr double kStripMargins = 12 + 24;

// Refuses NaN and infinity as well as zero and below, so a value that passes can be used as a
// scale or clamped as a height.
bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

// Fits the window to the page's content height and keeps a docked card against its edge. The
// page's width is ignored, since the card is 308 logical pixels wide in every case. The height is
// recorded only after the window accepted it, so a failed call leaves the earlier one in place.
Result<void> pin_resize(PinApp& app, double, double height,
                        std::optional<double> dock_outer_height) {
    PinWindowSystem& w = *app.window;
    if (!w.exists()) return {};
    const auto session = app.drag_session_get();
    const PinState state = pin_state_load(app);
    // The strip height acts as a floor for the card height. A content height of 100 with a strip
    // of 50 gives max(76, 100) = 100; without a strip height the floor is 226, so the same 100
    // becomes 226.
    const double d = dock_outer_height && positive(*dock_outer_height)
                         ? std::clamp(*dock_outer_height, kStripMinOuter, kStripMaxOuter)
                         : kStripMaxOuter;
    // NaN has to be replaced before std::max, whose comparison with it would give no meaningful
    // order.
    const double h = std::max(d, std::isnan(height) || height < 1 ? 1.0 : height);

    std::optional<MonitorInfo> m;
    // A drag in progress may be over another monitor than the stored dock, so its key is asked
    // first. The later steps count when the key lookup finds nothing at all.
    if (session) m = pin_monitor_find_by_key(app, session->monitor_key);
    if (!m) m = pin_monitor_find_by_key(app, state.dock_monitor);
    if (!m) m = w.current_monitor();
    if (!m) m = pin_monitor_primary(app);
    if (!m) {
        // Without a monitor there is no work area to dock to and no scale to convert with, so just
        // the logical size is set and the position is left alone.
        if (!w.set_logical_size(pin_len::kCardWidth, h)) return fail(std::string("设置窗口大小失败"));
        app.card_height_set(h);
        return {};
    }
    const auto ws = w.scale_factor();
    // The window's own scale decides its pixel size, and the monitor's stands in when that is
    // unread or unusable. At 1.25 the width becomes 308 × 1.25 = 385.
    const double s = ws && positive(*ws) ? *ws : m->scale;
    Size size;
    if (positive(s)) {
        size = {static_cast<int>(std::min<std::uint32_t>(size_px(pin_len::kCardWidth * s), INT32_MAX)),
                static_cast<int>(std::min<std::uint32_t>(size_px(h * s), INT32_MAX))};
    } else {
        // With no usable scale from either source, logical lengths are taken as physical ones.
        size = {static_cast<int>(pin_len::kCardWidth), static_cast<int>(size_px(h))};
    }
    // During a drag the session's side replaces the stored mode even when it is empty, so a card
    // pulled off its edge is not sent back there by a resize.
    const std::optional<DockSide> side = session ? session->side : pin_mode_side(state.mode);
    Point p;
    std::optional<Point> docked;
    if (side && m->work_area.width > 0 && m->work_area.height > 0) {
        const double ratio = session ? session->ratio : state.dock_y_ratio;
        docked = dock_position_compute(*side, m->work_area, size.width, size.height, ratio,
                                       card_insets(m->scale));
    }
    // An undocked card keeps its corner; the origin stands in when the position cannot be read.
    p = docked ? *docked : w.outer_position().value_or(Point{0, 0});
    if (!pin_bounds_set(app, size, p)) return fail(std::string("设置窗口位置失败"));
    app.card_height_set(h);
    return {};
}

// Cuts the docked window down to its visible strip once the page has laid it out. The page's
// request can arrive late, so the stored mode must still be docked on the same side and no drag
// may be running; otherwise it answers success and changes nothing.
Result<void> pin_shell_commit_dock(PinApp& app, DockSide side, double outer_height) {
    PinWindowSystem& w = *app.window;
    if (!w.exists() || !positive(outer_height)) return {};
    const PinState state = pin_state_load(app);
    if (state.mode != pin_mode_docked_on(side)) return {};
    if (app.drag_session_get()) return {};
    const auto pos = w.outer_position();
    auto m = dock_monitor_find(app, state.dock_monitor, pos);
    if (!m) return {};
    // An outer height of 226 gives a strip of 190, while 36 or less leaves nothing to show and
    // ends the call.
    const double strip = outer_height - kStripMargins;
    if (!positive(strip)) return {};
    const Size card = pin_card_size(app, m->scale);
    const auto outer = w.outer_size();
    if (!outer) return fail(std::string("读取窗口大小失败"));
    // The strip is placed relative to a card-wide window, so a window of another width is first
    // resized and docked again. A differing height alone does not trigger this.
    if (outer->width != card.width) {
        auto p = dock_position_compute(side, m->work_area, card.width, card.height,
                                       state.dock_y_ratio, card_insets(m->scale));
        if (!p) return {};
        if (!pin_bounds_set(app, card, *p)) return fail(std::string("设置窗口位置失败"));
    }
    app.dock_strip_set(strip, side);
    (void)w.set_visible_area(dock_strip_area(side, strip));
    return {};
}

// Switches between the two card modes. A docked pin keeps its mode and nothing is saved, though
// the returned copy still has peeking off. The save comes before the broadcast, which is not
// handed the changed state.
PinState pin_set_collapsed(PinApp& app, bool collapsed) {
    PinState state = pin_state_load(app);
    if (!pin_mode_docked(state.mode)) {
        state.mode = collapsed ? PinMode::Collapsed : PinMode::Expanded;
        state.peeking = false;
        pin_state_save(app, state);
    }
    pin_state_broadcast(app);
    state.peeking = false;
    return state;
}

PinState pin_collapse_from_preview(PinApp& app) {
    return pin_undock(app, PinMode::Collapsed);
}

// Puts an undocked card in its place once the page reports ready. A docked window is not moved
// here, as pin_show has its own docking path.
PinState pin_frontend_ready(PinApp& app) {
    const PinState state = pin_state_load(app);
    if (!pin_mode_docked(state.mode) && app.window->exists()) pin_place_on_show(app);
    return state;
}

// Without a session to take, as when the drag has already ended, the stored state is the answer.
PinState pin_end_drag(PinApp& app) {
    if (auto s = app.drag_session_take()) return pin_drag_finish(app, *s);
    return pin_state_load(app);
}

PinState pin_cancel_drag(PinApp& app) {
    if (auto s = app.drag_session_take()) return pin_drag_abort(app, *s);
    return pin_state_load(app);
}

// Drops the session before undocking, because pin_resize would otherwise go on using its side and
// ratio, and pin_moved_handle ignores moves while one exists.
PinState pin_restore_from_dock(PinApp& app) {
    app.drag_session_set(std::nullopt);
    return pin_undock(app);
}

// Replaces the whole pinned list. The limit counts the ids as sent, repeats included, before
// unknown and deleted goals are silently left out. An error on the way returns before the event is
// sent.
Result<void> pin_set_selection(Db& db, Emitter& emitter, std::span<const std::int64_t> ids) {
    if (ids.size() > kMaxPinned) {
        return fail("最多 Pin 住 " + std::to_string(kMaxPinned) + " 个目标");
    }
    {
        DbGuard guard = FM_TRY(db_lock(db));
        std::vector<std::int64_t> kept;
        for (std::int64_t id : ids) {
            auto goal = FM_TRY(db_text(goal_repo_get(guard.conn(), id)));
            if (goal && !goal->deleted_at) kept.push_back(id);
        }
        FM_TRY_VOID(db_text(pin_goals_set(guard.conn(), kept)));
    }
    emitter.emit_all("data-changed", nullptr);
    return {};
}

Result<std::vector<std::int64_t>> pin_selected_ids(Db& db) {
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(pin_goals_get(guard.conn()));
}

Result<std::vector<PinGoal>> pin_goals(Db& db) {
    DbGuard guard = FM_TRY(db_lock(db));
    const auto ids = FM_TRY(db_text(pin_goals_get(guard.conn())));
    std::vector<PinGoal> out;
    for (std::int64_t id : ids) {
        auto goal = FM_TRY(db_text(goal_repo_get(guard.conn(), id)));
        if (!goal || goal->deleted_at) continue;
        const std::int64_t open = FM_TRY(db_text(todo_repo_count_open(guard.conn(), id)));
        out.push_back({goal->id, goal->title, std::string(to_text(goal->status)), open});
    }
    return out;
}

namespace {

// Binds a body that needs the pin window's logic; without it (a host that has no pin window)
// the commands answer as for a missing window.
template <class Body>
void bind_pin(CommandRegistry& r, std::string_view name, Body body) {
    r.bind(name, [body = std::move(body)](Call& call) -> Answer {
        // Looked up on each call rather than at binding time. Checking the window pointer here is
        // what lets the bodies dereference app.window without a test of their own.
        auto* app = call.app().state.get<PinApp>();
        if (!app || !app->window) return Answer::error(state_not_managed_text("pin", call.command()));
        return body(call, *app);
    });
}

Answer state_answer(const PinState& s) {
    return Answer::success(to_json(s));
}

}  // namespace

void register_pin_commands(CommandRegistry& r) {
    // The goal commands are bound to the database alone, so they do not depend on a pin window.
    r.bind<Db>("pin_goals", [](Call&, Db& db) { return answer_from(pin_goals(db)); });
    r.bind<Db>("pin_selected_ids", [](Call&, Db& db) { return answer_from(pin_selected_ids(db)); });
    r.bind<Db>("pin_set_selection", [](Call& c, Db& db) {
        const auto ids = c.i64s("ids");
        return answer_from(pin_set_selection(db, c.app().emitter, ids));
    });
    bind_pin(r, "pin_hide", [](Call&, PinApp& app) {
        pin_hide(app);
        return answer_null();
    });
    bind_pin(r, "pin_visible_get",
             [](Call&, PinApp& app) { return Answer::success(pin_is_visible(app)); });
    bind_pin(r, "pin_state_get",
             [](Call&, PinApp& app) { return state_answer(pin_state_load(app)); });
    bind_pin(r, "pin_frontend_ready",
             [](Call&, PinApp& app) { return state_answer(pin_frontend_ready(app)); });
    bind_pin(r, "pin_set_collapsed", [](Call& c, PinApp& app) {
        return state_answer(pin_set_collapsed(app, c.boolean("collapsed")));
    });
    // Changes nothing: it broadcasts and answers with the stored state.
    bind_pin(r, "pin_set_peeking", [](Call& c, PinApp& app) {
        (void)c.boolean("peeking");  // required, but nothing reads it
        const PinState s = pin_state_load(app);
        pin_state_broadcast(app);
        return state_answer(s);
    });
    bind_pin(r, "pin_resize", [](Call& c, PinApp& app) {
        const double width = c.f64("width");
        const double height = c.f64("height");
        const auto dock = c.f64_or_null("dockOuterHeight");
        return answer_from(pin_resize(app, width, height, dock));
    });
    bind_pin(r, "pin_begin_drag", [](Call& c, PinApp& app) {
        const auto source = c.drag_source_or_null("source");
        // A missing source compares unequal to Dock, so it starts the drag as one from the card.
        return Answer::success(pin_begin_drag(app, source == DragSource::Dock));
    });
    bind_pin(r, "pin_end_drag", [](Call&, PinApp& app) { return state_answer(pin_end_drag(app)); });
    bind_pin(r, "pin_cancel_drag",
             [](Call&, PinApp& app) { return state_answer(pin_cancel_drag(app)); });
    bind_pin(r, "pin_undock", [](Call&, PinApp& app) { return state_answer(pin_undock(app)); });
    bind_pin(r, "pin_restore_from_dock",
             [](Call&, PinApp& app) { return state_answer(pin_restore_from_dock(app)); });
    bind_pin(r, "pin_collapse_from_preview",
             [](Call&, PinApp& app) { return state_answer(pin_collapse_from_preview(app)); });
    bind_pin(r, "pin_shell_commit_dock", [](Call& c, PinApp& app) {
        const DockSide side = c.dock_side("side");
        const double outer = c.f64("outerHeight");
        return answer_from(pin_shell_commit_dock(app, side, outer));
    });
    // The page may address a second "pin-dock" window that the program never creates.
    r.bind("pin_dock_surface_ready", [](Call& c) {
        (void)c.f64("width"), (void)c.f64("height");
        return answer_null();
    });
    r.bind("pin_dock_resize", [](Call& c) {
        (void)c.f64("width"), (void)c.f64("height");
        return answer_null();
    });
    // Bound without bind_pin because it needs no pin window: it just passes the goal id on to the
    // main window.
    r.bind("pin_open_goal", [](Call& c) {
        c.app().emitter.emit_to("main", "nav-goal", c.i64("goalId"));
        return answer_null();
    });
}

}  // namespace fennimar
