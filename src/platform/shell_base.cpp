/*
 * Takes window operations, queries and events, and brings them to the main thread, where a window
 * is looked up by its label and the host's *_impl hooks do the native work. The window table
 * belongs to that thread alone; other threads read copies of the labels and states under
 * shared_mu_. Operations from another thread are queued without waiting, while queries wait for
 * their value. Events for a page go through send, which holds them until page_ready lets them out.
 * run must store the configuration and hooks before the loop starts, and window_opened must enter
 * a window before its label finds anything.
 */
#include "platform/shell_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/page_bridge.h"

namespace fennimar {


int ShellBase::run(const AppConfig& config, ShellHooks hooks) {
    // GTK and the window table belong to one thread; the loop runs where the shell was built.
    FM_MAIN_THREAD_ONLY();
    // Only the address is kept, so the caller's configuration must live as long as the shell uses
    // it. It is set before run_impl because table_index and page_call read through it.
    config_ = &config;
    hooks_ = std::move(hooks);
    return run_impl();
}

void ShellBase::window_opened(const WindowSpec& spec) {
    FM_MAIN_THREAD_ONLY();
    // The table points at the spec and the shared list holds a view of its label, so the spec must
    // stay where it is for as long as the shell may look the window up.
    open_.push_back(OpenWindow{.spec = &spec});
    {
        std::lock_guard lock(shared_mu_);
        // Both lists grow under one lock, so that an index means the same window in each. The
        // state stays empty until the refresh below fills it.
        shared_labels_.push_back(spec.label);
        shared_states_.emplace_back();
    }
    snapshot_refresh(spec);
}

void ShellBase::snapshot_refresh(const WindowSpec& spec) {
    FM_MAIN_THREAD_ONLY();
    // The host is asked before the lock is taken: a hook that came back through knows_window or
    // window_snapshot would otherwise lock the same non-recursive mutex twice.
    auto state = window_state_impl(spec);
    std::lock_guard lock(shared_mu_);
    for (std::size_t i = 0; i < shared_labels_.size(); ++i)
        if (shared_labels_[i] == spec.label) shared_states_[i] = state;
}

// Answers with the state of the last refresh, which may be older than the window's present one. An
// empty result means either an unknown label or a window whose state the host could not give.
std::optional<WindowState> ShellBase::window_snapshot(std::string_view label) {
    std::lock_guard lock(shared_mu_);
    for (std::size_t i = 0; i < shared_labels_.size(); ++i)
        if (shared_labels_[i] == label) return shared_states_[i];
    return std::nullopt;
}

std::optional<PointerPress> ShellBase::last_press(std::string_view label) {
    FM_MAIN_THREAD_ONLY();
    OpenWindow* w = find(label);
    return w ? last_press_impl(*w->spec) : std::nullopt;
}

void ShellBase::window_opened(const WindowSpec& spec, Point position, Size size) {
    window_opened(spec);
    // Replaces the "nothing reported yet" values, so a first window_configured with this same
    // geometry sends neither Moved nor Resized.
    open_.back().last_position = position;
    open_.back().last_size = size;
}

bool ShellBase::knows_window(std::string_view label) const {
    std::lock_guard lock(shared_mu_);
    return std::ranges::find(shared_labels_, label) != shared_labels_.end();
}

// The pointer leads into a vector: a later window_opened may move the entries, so do not keep it
// across one.
ShellBase::OpenWindow* ShellBase::find(std::string_view label) {
    // The table is the main thread's: other threads go through knows_window or post.
    FM_MAIN_THREAD_ONLY();
    auto it = std::ranges::find_if(open_, [&](const OpenWindow& w) { return w.spec->label == label; });
    return it == open_.end() ? nullptr : &*it;
}

// A call made on the main thread runs at once and can therefore overtake work that other threads
// posted earlier.
void ShellBase::on_main(std::function<void()> fn) {
    if (on_main_thread())
        fn();
    else
        post(std::move(fn));
}

bool ShellBase::window_action(std::string_view label, std::function<bool(const WindowSpec&)> op) {
    if (on_main_thread()) {
        OpenWindow* w = find(label);
        if (!w) return false;
        // The copy is refreshed whether or not the operation succeeded, so window_snapshot follows
        // what the window did rather than what was asked of it.
        const bool ok = op(*w->spec);
        snapshot_refresh(*w->spec);
        return ok;
    }
    // The caller cannot wait for the main thread (it may hold what the main thread needs):
    // the operation is queued and reported done, as for any open window.
    if (!knows_window(label)) return false;
    // The label is copied because the caller's text may be gone when this runs. The window is
    // looked up again on the main thread, and the hook's result is dropped since nobody waits for
    // it.
    post([this, label = std::string(label), op = std::move(op)] {
        if (OpenWindow* w = find(label)) {
            op(*w->spec);
            snapshot_refresh(*w->spec);
        }
    });
    return true;
}

template <class T>
std::optional<T> ShellBase::window_query(std::string_view label,
                                         std::function<T(const WindowState&)> read) {
    // Empty for an unknown label and for a window without a state. Another thread blocks here
    // until the main thread answers, so it must not hold a lock that the main thread may want.
    return on_main_sync([this, label = std::string(label), read = std::move(read)]()
                            -> std::optional<T> {
        OpenWindow* w = find(label);
        if (!w) return std::nullopt;
        auto state = window_state_impl(*w->spec);
        if (!state) return std::nullopt;
        return read(*state);
    });
}

// --- events ---

void ShellBase::emit_all(std::string_view event, const Json& payload) {
    if (!on_main_thread()) {
        // The name and payload are copied, as the caller goes on without waiting. Run on the main
        // thread, the same method then takes the other branch.
        post([this, event = std::string(event), payload] { emit_all(event, payload); });
        return;
    }
    for (auto& w : open_) send(w, event, payload);
}

void ShellBase::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    if (!on_main_thread()) {
        post([this, label = std::string(label), event = std::string(event), payload] {
            emit_to(label, event, payload);
        });
        return;
    }
    // A failed emit is ignored: an unknown label reaches nobody.
    if (OpenWindow* w = find(label)) send(*w, event, payload);
}

void ShellBase::send(OpenWindow& w, std::string_view event, const Json& payload) {
    if (w.page_ready) return deliver_impl(*w.spec, event, payload);
    // With 256 events held, the next one pushes out the oldest and the count stays at 256, so a
    // page that gets ready late receives the newest events.
    if (w.held.size() >= kHeldEventsMax) {
        // Logged once a hold, with the count when the page gets ready: a page that never does
        // would otherwise write a line for every event.
        if (w.dropped++ == 0)
            std::fprintf(stderr,
                         "window %.*s: page not ready, %zu events held, dropping the oldest (%s)\n",
                         int(w.spec->label.size()), w.spec->label.data(), w.held.size(),
                         w.held.front().event.c_str());
        // Removed after the log line above, which still names this event.
        w.held.pop_front();
    }
    w.held.push_back(HeldEvent{std::string(event), payload});
}

void ShellBase::page_ready(std::string_view label) {
    FM_MAIN_THREAD_ONLY();
    OpenWindow* w = find(label);
    // A repeated call for a page already marked ready changes nothing.
    if (!w || w->page_ready) return;
    // Set before the delivery below; otherwise an event emitted during it would go back into the
    // queue and wait for another page_ready.
    w->page_ready = true;
    if (w->dropped > 0)
        std::fprintf(stderr, "window %.*s: %zu events were dropped before its page was ready\n",
                     int(label.size()), label.data(), w->dropped);
    w->dropped = 0;
    // Taken out first: a delivery may emit again, which now goes straight through.
    auto held = std::exchange(w->held, {});
    for (const auto& e : held) deliver_impl(*w->spec, e.event, e.payload);
}

void ShellBase::page_loading(std::string_view label) {
    FM_MAIN_THREAD_ONLY();
    // What is still held stays in the queue and goes to the new document once that one is ready.
    if (OpenWindow* w = find(label)) w->page_ready = false;
}

void ShellBase::window_configured(const WindowSpec& spec, Point position, Size size) {
    OpenWindow* w = find(spec.label);
    if (!w) return;
    snapshot_refresh(spec);
    // With {10, 20} stored, a report of {10, 20} and a new size sends Resized alone. Position and
    // size are compared separately, so one report can send both events, Moved first.
    if (position.x != w->last_position.x || position.y != w->last_position.y) {
        // Stored before the event goes out, so a handler that causes a report of the same position
        // finds no change and does not start a loop.
        w->last_position = position;
        window_event(WindowEvent{.label = std::string(spec.label),
                                 .kind = WindowEventKind::Moved,
                                 .position = position});
    }
    if (size.width != w->last_size.width || size.height != w->last_size.height) {
        w->last_size = size;
        // The page hears of its new size before the program's handler acts on it.
        send(*w, kResizedEvent, Json{{"width", size.width}, {"height", size.height}});
        // The size is already stored here too, so a handler that leads to a second report of it
        // raises no second event.
        window_event(WindowEvent{
            .label = std::string(spec.label), .kind = WindowEventKind::Resized, .size = size});
    }
}

void ShellBase::window_event(const WindowEvent& event) {
    FM_MAIN_THREAD_ONLY();
    window_event_dispatch(*this, hooks_, event);
}

void ShellBase::page_call(std::string_view label, std::string_view message, Reply reply) {
    FM_MAIN_THREAD_ONLY();
    // config_ is null until run has stored it, so no page may call before then.
    page_call_dispatch(*this, *config_, hooks_, label, message, std::move(reply));
}

Result<void> ShellBase::run_setup() {
    FM_MAIN_THREAD_ONLY();
    // A program without a set-up hook counts as set up successfully.
    if (!hooks_.setup) return {};
    return hooks_.setup(*this);
}

void ShellBase::run_stopping() {
    FM_MAIN_THREAD_ONLY();
    if (stopped_) return;
    // Marked before the hook runs, so a hook that leads back here returns at once instead of
    // running again.
    stopped_ = true;
    if (hooks_.stopping) hooks_.stopping();
}

// --- window operations ---

bool ShellBase::show(std::string_view label) {
    // The closures of these operations capture the shell and plain values, never the label or
    // other borrowed arguments, because window_action may run them after the caller has returned.
    return window_action(label, [this](const WindowSpec& w) { return set_visible_impl(w, true); });
}
bool ShellBase::hide(std::string_view label) {
    return window_action(label, [this](const WindowSpec& w) { return set_visible_impl(w, false); });
}
bool ShellBase::focus(std::string_view label) {
    return window_action(label, [this](const WindowSpec& w) { return focus_impl(w); });
}
bool ShellBase::minimize(std::string_view label) {
    return window_action(label,
                         [this](const WindowSpec& w) { return set_minimized_impl(w, true); });
}
bool ShellBase::unminimize(std::string_view label) {
    return window_action(label,
                         [this](const WindowSpec& w) { return set_minimized_impl(w, false); });
}
// A window the user may not resize is not maximised either; asking is no failure.
bool ShellBase::maximize(std::string_view label) {
    return window_action(label, [this](const WindowSpec& w) {
        // For a window of fixed size the host is not asked at all, which keeps the rule that
        // set_maximized_impl sees resizable windows only.
        return !w.resizable || set_maximized_impl(w, true);
    });
}
bool ShellBase::unmaximize(std::string_view label) {
    return window_action(label, [this](const WindowSpec& w) {
        return !w.resizable || set_maximized_impl(w, false);
    });
}
bool ShellBase::toggle_maximize(std::string_view label) {
    return window_action(label, [this](const WindowSpec& w) {
        if (!w.resizable) return true;
        auto state = window_state_impl(w);
        // The direction comes from the window's state at this moment: maximised asks for false,
        // otherwise true. Without a state nothing is tried and the operation reports false.
        return state && set_maximized_impl(w, !state->maximized);
    });
}
// Closing is a request like the window manager's: the window-event hook decides, after the
// caller has finished.
bool ShellBase::request_close(std::string_view label) {
    return window_action(label, [this](const WindowSpec& w) {
        // Posted even when already on the main thread, so the hook cannot run inside the caller's
        // own call. The label is copied for the later run.
        post([this, label = std::string(w.label)] {
            window_event(WindowEvent{.label = label, .kind = WindowEventKind::CloseRequested});
        });
        // Means that the request was queued; the hook may still keep the window open.
        return true;
    });
}
bool ShellBase::start_dragging(std::string_view label) {
    return window_action(label, [this](const WindowSpec& w) { return start_dragging_impl(w); });
}
bool ShellBase::set_size(std::string_view label, LogicalSize size) {
    return window_action(label,
                         [this, size](const WindowSpec& w) { return set_size_impl(w, size); });
}
bool ShellBase::set_position(std::string_view label, Point physical) {
    return window_action(
        label, [this, physical](const WindowSpec& w) { return set_position_impl(w, physical); });
}
bool ShellBase::move_resize(std::string_view label, PhysicalSize physical, Point position) {
    // Size and place travel in one action, so no other posted work comes between them.
    return window_action(label, [this, physical, position](const WindowSpec& w) {
        return move_resize_impl(w, physical, position);
    });
}
bool ShellBase::move_resize_impl(const WindowSpec& w, PhysicalSize physical, Point position) {
    const auto state = window_state_impl(w);
    // An unknown or non-positive scale counts as 1.0, which also avoids a division by zero.
    const double k = state && state->scale > 0 ? state->scale : 1.0;
    // At scale 1.5 a width of 1200 becomes 800. A width of 1201 gives 800.67 and is rounded to
    // 801, so the result can differ slightly from the physical size asked for.
    const LogicalSize logical{static_cast<int>(std::lround(physical.width / k)),
                              static_cast<int>(std::lround(physical.height / k))};
    // When the host refuses the size, the position is not tried and the window stays where it was.
    return set_size_impl(w, logical) && set_position_impl(w, position);
}
bool ShellBase::set_always_on_top(std::string_view label, bool on) {
    return window_action(label,
                         [this, on](const WindowSpec& w) { return set_always_on_top_impl(w, on); });
}
bool ShellBase::set_click_through(std::string_view label, bool on) {
    return window_action(label,
                         [this, on](const WindowSpec& w) { return set_click_through_impl(w, on); });
}
bool ShellBase::set_visible_area(std::string_view label, std::optional<RoundedRect> area) {
    return window_action(label,
                         [this, area](const WindowSpec& w) { return set_visible_area_impl(w, area); });
}

// --- queries ---

std::optional<bool> ShellBase::is_visible(std::string_view label) {
    // An unknown window gives an empty optional, not false: test that there is a value before
    // reading it.
    return window_query<bool>(label, [](const WindowState& s) { return s.visible; });
}
std::optional<bool> ShellBase::is_maximized(std::string_view label) {
    return window_query<bool>(label, [](const WindowState& s) { return s.maximized; });
}
std::optional<Point> ShellBase::outer_position(std::string_view label) {
    return window_query<Point>(label, [](const WindowState& s) { return s.outer_position; });
}
std::optional<Size> ShellBase::outer_size(std::string_view label) {
    return window_query<Size>(label, [](const WindowState& s) { return s.outer_size; });
}
std::optional<Size> ShellBase::inner_size(std::string_view label) {
    return window_query<Size>(label, [](const WindowState& s) { return s.inner_size; });
}
std::optional<double> ShellBase::scale_factor(std::string_view label) {
    return window_query<double>(label, [](const WindowState& s) { return s.scale; });
}
std::optional<Point> ShellBase::cursor_position() {
    // The pointer belongs to no window, so this skips the table and asks the host directly,
    // waiting when called from another thread.
    return on_main_sync([this] { return cursor_position_impl(); });
}
std::vector<MonitorInfo> ShellBase::monitors() {
    return on_main_sync([this] { return monitors_impl(); });
}

// --- notification-area icon ---

Result<void> ShellBase::tray_create(std::string_view id, const TrayIconImage& image,
                                    std::string_view tooltip,
                                    std::function<void(const TrayEvent&)> on_event) {
    // The caller waits, so the closure may borrow its arguments.
    return on_main_sync([&]() -> Result<void> {
        FM_TRY_VOID(tray_create_impl(id, image, tooltip, std::move(on_event)));
        // Locked only after the host's call, so tray_create_impl does not run while shared_mu_ is
        // held.
        std::lock_guard lock(shared_mu_);
        // One id is remembered: creating an icon under another id replaces it, and tooltips for
        // the earlier id are then refused.
        shared_tray_id_ = std::string(id);
        return {};
    });
}

bool ShellBase::tray_set_tooltip(std::string_view id, std::string text) {
    {
        std::lock_guard lock(shared_mu_);
        // Before an icon exists the stored id is empty and differs from any id given, so the
        // answer is false.
        if (shared_tray_id_ != id) return false;
    }
    // The lock is released by now, because on the main thread the hook runs within this call.
    on_main([this, text = std::move(text)]() mutable { tray_set_tooltip_impl(std::move(text)); });
    // Tells that the id matched; from another thread the tooltip itself may change later.
    return true;
}

}  // namespace fennimar
