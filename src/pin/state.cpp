/*
 * Keeps what the pin window's modules share: in-memory records, each group behind its own mutex,
 * and the mode, dock place, visibility and corner stored through Db. A drag session passes through
 * one slot by set, get and take, and its id tells a late caller that the session has been
 * replaced. A new state has to go through pin_state_save before pin_state_broadcast, which reads
 * it back from Db. Without Db, loads give defaults and saves store nothing, while the window and
 * the in-memory records still change.
 */
#include "pin/state.h"

#include <charconv>
#include <cmath>

#include "common/text_trim.h"
#include "db/settings.h"
#include "pin/settings.h"

namespace fennimar {
namespace {

constexpr auto kEchoWindow = std::chrono::milliseconds(800);

// std::clamp would let NaN through, so a non-finite ratio is caught first; infinity gives 0.5 too,
// not 1, while 1.7 gives 1.
double ratio_normal(double r) {
    return std::isfinite(r) ? std::clamp(r, 0.0, 1.0) : 0.5;
}

// The whole text must be a number: "0.5x" and " 0.5" are refused. from_chars also accepts "inf"
// and "nan", hence the finite check.
std::optional<double> ratio_parse(const std::string& s) {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

Json to_json(const DockPreview& v) {
    Json o = Json::object();
    o["session_id"] = v.session_id;
    o["active"] = v.active;
    o["side"] = v.side ? Json(to_text(*v.side)) : Json(nullptr);
    o["progress"] = v.progress;
    return o;
}

bool pin_mode_docked(PinMode m) {
    return m == PinMode::DockedLeft || m == PinMode::DockedRight;
}

std::optional<DockSide> pin_mode_side(PinMode m) {
    if (m == PinMode::DockedLeft) return DockSide::Left;
    if (m == PinMode::DockedRight) return DockSide::Right;
    return std::nullopt;
}

PinMode pin_mode_docked_on(DockSide s) {
    return s == DockSide::Left ? PinMode::DockedLeft : PinMode::DockedRight;
}

// --- shared records ---

void PinApp::drag_session_set(std::optional<DragSession> s) {
    std::lock_guard lock(session_mutex_);
    session_ = std::move(s);
}

std::optional<DragSession> PinApp::drag_session_take() {
    std::lock_guard lock(session_mutex_);
    return std::exchange(session_, std::nullopt);
}

std::optional<DragSession> PinApp::drag_session_get() {
    std::lock_guard lock(session_mutex_);
    return session_;
}

bool PinApp::drag_session_active() {
    std::lock_guard lock(session_mutex_);
    return session_.has_value();
}

bool PinApp::drag_session_is_current(std::uint64_t id) {
    std::lock_guard lock(session_mutex_);
    return session_ && session_->id == id;
}

// Test and take share one lock, so a caller with an old id cannot remove a session set in between:
// with 8 in the slot, asking for 7 gives none and leaves 8 there.
std::optional<DragSession> PinApp::drag_session_take_if(std::uint64_t id) {
    std::lock_guard lock(session_mutex_);
    if (!session_ || session_->id != id) return std::nullopt;
    return std::exchange(session_, std::nullopt);
}

void PinApp::dock_strip_set(double height, std::optional<DockSide> side) {
    {
        std::lock_guard lock(strip_mutex_);
        strip_ = {height, side};
    }
    // Clearing the side notifies as well; the predicate in dock_strip_wait then sends the waiter
    // back to sleep.
    strip_changed_.notify_all();
}

// Returns on a side and on a stop alike, so the caller has to check the token to tell them apart.
// The side may be gone again by the time the strip is read.
void PinApp::dock_strip_wait(std::stop_token stop) {
    std::unique_lock lock(strip_mutex_);
    strip_changed_.wait(lock, stop, [&] { return strip_.side.has_value(); });
}

DockStrip PinApp::dock_strip_get() {
    std::lock_guard lock(strip_mutex_);
    return strip_;
}

void PinApp::move_expect(Point p) {
    const auto deadline = now() + kEchoWindow;
    std::lock_guard lock(expect_mutex_);
    expected_ = std::pair{p, deadline};
}

bool PinApp::move_is_echo(Point p) {
    const auto t = now();
    std::lock_guard lock(expect_mutex_);
    if (!expected_) return false;
    if (t > expected_->second) {
        expected_.reset();
        return false;
    }
    const Point e = expected_->first;
    // Widened to 64 bits, since the difference of two extreme coordinates can overflow an int.
    // Expected (100, 50): (101, 49) matches and uses up the expectation; (102, 50) does not and
    // leaves it for a later event.
    if (std::abs(std::int64_t{p.x} - e.x) <= 1 && std::abs(std::int64_t{p.y} - e.y) <= 1) {
        expected_.reset();
        return true;
    }
    return false;
}

void PinApp::card_height_set(double h) {
    std::lock_guard lock(height_mutex_);
    card_height_ = h;
}

std::optional<double> PinApp::card_height() {
    std::lock_guard lock(height_mutex_);
    return card_height_;
}

// --- persisted state ---

std::string ratio_text(double r) {
    r = ratio_normal(r);
    char buf[64];
    // Without a precision argument to_chars picks the shortest digits that read back equal: 0.25
    // gives "0.25", 1.0 gives "1".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed);
    if (ec != std::errc()) return "0.5";
    return std::string(buf, end);
}

PinState pin_state_load(PinApp& app) {
    PinState s;
    // Taken from the running counter, not from Db, so it is filled in even when the early returns
    // below hand back defaults.
    s.drag_session_id = app.session_counter.load(std::memory_order_relaxed);
    if (!app.db) return s;
    auto guard = app.db->lock();
    if (!guard) return s;
    Connection& c = guard->conn();
    if (auto mode = config_get(c, config_key::kPinMode); mode && *mode) {
        // Only the non-default modes select themselves; any other text is expanded.
        if (auto m = pin_mode_parse(**mode)) s.mode = *m;
    }
    if (auto key = config_get(c, config_key::kPinDockMonitor); key && *key) {
        // Blank text counts as no monitor; any other text is kept untrimmed as the key.
        if (!text_trim(**key).empty()) s.dock_monitor = **key;
    }
    if (auto ratio = config_get(c, config_key::kPinDockYRatio); ratio && *ratio) {
        s.dock_y_ratio = ratio_normal(ratio_parse(**ratio).value_or(0.5));
    }
    return s;
}

void pin_state_save(PinApp& app, const PinState& state) {
    if (app.db) {
        if (auto guard = app.db->lock()) {
            Connection& c = guard->conn();
            // Each write stands alone: one that fails does not stop the next, and the window
            // already shows the new state, which the next save stores again.
            ignore(config_write(c, config_key::kPinMode, to_text(state.mode)));
            ignore(config_write(c, config_key::kPinDockMonitor, state.dock_monitor.value_or("")));
            ignore(config_write(c, config_key::kPinDockYRatio, ratio_text(state.dock_y_ratio)));
        }
    }
    // Runs after the Db guard is gone, because it takes the strip lock and the two must not be
    // held together. It runs without Db too; docked modes leave the strip as it is.
    if (!pin_mode_docked(state.mode)) pin_card_mode_apply(app);
}

void pin_state_broadcast(PinApp& app) {
    if (!app.window->exists()) return;
    // Read back from Db, so after a failed write the page hears the stored state, not the one
    // meant.
    const Json payload = to_json(pin_state_load(app));
    app.window->emit("pin-window-state-changed", payload);
    app.window->emit("pin-state-changed", payload);
}

void dock_preview_emit(PinApp& app, const DockPreview& p) {
    app.window->emit("pin-dock-preview-changed", to_json(p));
}

bool pin_visible_config_get(PinApp& app) {
    if (!app.db) return false;
    auto guard = app.db->lock();
    if (!guard) return false;
    auto v = config_get(guard->conn(), config_key::kPinVisible);
    return v && *v && **v == "1";
}

void pin_visible_config_set(PinApp& app, bool visible) {
    if (!app.db) return;
    if (auto guard = app.db->lock()) {
        // Unsaved, the pin comes back at the next start as it was left before: nobody to tell.
        ignore(config_write(guard->conn(), config_key::kPinVisible, visible ? "1" : "0"));
    }
}

void pin_position_save(PinApp& app, Point p) {
    if (!app.db) return;
    if (auto guard = app.db->lock()) {
        // A lost corner only means the default place at the next start; a half-written pair
        // reads back as no saved corner (both keys must parse).
        ignore(config_write(guard->conn(), config_key::kPinPosX, std::to_string(p.x)));
        ignore(config_write(guard->conn(), config_key::kPinPosY, std::to_string(p.y)));
    }
}

std::optional<Point> pin_position_load(PinApp& app) {
    if (!app.db) return std::nullopt;
    auto guard = app.db->lock();
    if (!guard) return std::nullopt;
    auto x = config_get(guard->conn(), config_key::kPinPosX);
    auto y = config_get(guard->conn(), config_key::kPinPosY);
    if (!x || !*x || !y || !*y) return std::nullopt;
    auto px = i32_parse_exact(**x);
    auto py = i32_parse_exact(**y);
    if (!px || !py) return std::nullopt;
    return Point{*px, *py};
}

bool pin_is_visible(PinApp& app) {
    return app.window->exists() && app.window->is_visible().value_or(false);
}

void pin_card_show(PinApp& app) {
    if (app.window->exists()) (void)app.window->show();
}

void pin_card_mode_apply(PinApp& app) {
    // Cleared even without a window, and before pass-through is turned off, so that readers of the
    // strip no longer find a side by then.
    app.dock_strip_set(0, std::nullopt);
    if (!app.window->exists()) return;
    (void)app.window->set_pass_through(false);
    (void)app.window->set_visible_area(std::nullopt);
}

void pin_hide(PinApp& app) {
    if (app.window->exists()) (void)app.window->hide();
    // The slot is emptied even when no window exists; a holder of the old id then learns from
    // drag_session_is_current that its drag is over.
    app.drag_session_set(std::nullopt);
    pin_visible_config_set(app, false);
}

}  // namespace fennimar
