/*
 * Carries out window and tray requests in memory. The constructor runs the shell at once, which
 * opens every window of the table and returns. After that, most window operations go through op(),
 * which logs a line and answers from the set of failing names; shown and maximized states change
 * only when it answers true, and window_state_impl reports them back. One non-recursive mutex
 * guards what is recorded, so it is released before hooks or handlers run and before another
 * method that locks is called.
 */
#include "support/recording_shell.h"

#include <utility>

#include "runtime/app_config.h"

namespace fennimar::test {

// Members are built before this body runs, and virtual calls made from it reach this class's
// overrides, so the windows can open before the constructor returns.
RecordingShell::RecordingShell(ShellHooks hooks, bool pages_ready) : pages_ready_(pages_ready) {
    screens_.push_back(
        MonitorInfo{.name = "one", .bounds = {0, 0, 1920, 1080}, .work_area = {}, .scale = 1.0});
    // No loop to run: the windows open and the shell is ready.
    (void)run(app_config(), std::move(hooks));
}

int RecordingShell::run_impl() {
    for (const auto& w : config().windows) {
        {
            // The entries are in place and the lock is dropped before window_opened, so whatever
            // that sets off can query this shell without deadlocking.
            std::lock_guard lock(mutex_);
            visible_[std::string(w.label)] = w.visible;
            maximized_[std::string(w.label)] = false;
        }
        window_opened(w);
        if (pages_ready_) page_ready(w.label);
    }
    return 0;
}

std::vector<std::string> RecordingShell::ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
}

void RecordingShell::clear_ops() {
    std::lock_guard lock(mutex_);
    ops_.clear();
}

std::vector<Emitted> RecordingShell::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

std::vector<Emitted> RecordingShell::take_emitted() {
    std::lock_guard lock(mutex_);
    // Copying and emptying happen under one lock, so an emit from another thread lands either in
    // this batch or in the next, never in both.
    return std::exchange(emitted_, {});
}

bool RecordingShell::visible(std::string_view label) const {
    std::lock_guard lock(mutex_);
    // find, not [], so that asking about an unknown label does not add it.
    auto it = visible_.find(label);
    return it != visible_.end() && it->second;
}

void RecordingShell::set_visible(std::string_view label, bool on) {
    std::lock_guard lock(mutex_);
    // Bypasses op(): nothing is logged, and a failing "show" or "hide" does not stop it.
    visible_[std::string(label)] = on;
}

void RecordingShell::fail(std::string op) {
    std::lock_guard lock(mutex_);
    // Names match exactly, so failing "maximize" leaves "unmaximize" working. Adding a name twice
    // changes nothing.
    failing_.insert(std::move(op));
}

void RecordingShell::clear_failures() {
    std::lock_guard lock(mutex_);
    failing_.clear();
}

void RecordingShell::set_scale(double scale) {
    std::lock_guard lock(mutex_);
    scale_ = scale;
}

std::optional<int> RecordingShell::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

void RecordingShell::clear_exit_status() {
    std::lock_guard lock(mutex_);
    exit_status_.reset();
}

std::string RecordingShell::tray_id() const {
    std::lock_guard lock(mutex_);
    return tray_id_;
}

std::string RecordingShell::tray_tooltip() const {
    std::lock_guard lock(mutex_);
    return tray_tooltip_;
}

void RecordingShell::tray_click(const TrayEvent& event) {
    std::function<void(const TrayEvent&)> handler;
    {
        std::lock_guard lock(mutex_);
        // A copy, so the handler stays alive during the call even if the tray is created again
        // meanwhile. It is empty until tray_create_impl has stored one, and then the click does
        // nothing.
        handler = tray_handler_;
    }
    // Unlocked: the handler calls back into the shell.
    if (handler) handler(event);
}

void RecordingShell::request_exit(int status) {
    std::lock_guard lock(mutex_);
    // Only remembered, nothing stops; a later request overwrites an earlier one.
    exit_status_ = status;
}

void RecordingShell::configure(std::string_view label, Point position, Size size) {
    // A label outside the table matches nothing and reports nothing.
    for (const auto& w : config().windows)
        if (w.label == label) window_configured(w, position, size);
}

bool RecordingShell::op(std::string_view name, const WindowSpec& w, const std::string& args) {
    std::lock_guard lock(mutex_);
    // Logged before the failure check, so refused operations appear in ops() too. Name "show",
    // label "tray-menu" and empty args give "show tray-menu" with no trailing space.
    ops_.push_back(std::string(name) + " " + std::string(w.label) +
                   (args.empty() ? "" : " " + args));
    return !failing_.contains(name);
}

bool RecordingShell::set_visible_impl(const WindowSpec& w, bool on) {
    // op() takes and releases the mutex itself, so the lock below must come after it. A refused
    // operation leaves the recorded state as it was.
    if (!op(on ? "show" : "hide", w)) return false;
    std::lock_guard lock(mutex_);
    visible_[std::string(w.label)] = on;
    return true;
}

bool RecordingShell::set_maximized_impl(const WindowSpec& w, bool on) {
    if (!op(on ? "maximize" : "unmaximize", w)) return false;
    std::lock_guard lock(mutex_);
    maximized_[std::string(w.label)] = on;
    return true;
}

bool RecordingShell::set_size_impl(const WindowSpec& w, LogicalSize s) {
    return op("set_size", w, std::to_string(s.width) + "x" + std::to_string(s.height));
}

bool RecordingShell::set_position_impl(const WindowSpec& w, Point p) {
    return op("set_position", w, std::to_string(p.x) + "," + std::to_string(p.y));
}

std::optional<WindowState> RecordingShell::window_state_impl(const WindowSpec& w) {
    std::lock_guard lock(mutex_);
    // Checked directly rather than through op(), which would lock again and would add queries to
    // the log.
    if (failing_.contains("window_state")) return std::nullopt;
    auto label = std::string(w.label);
    // A label without an entry gets one here, as not visible and not maximized. The scale is
    // shared by all windows.
    return WindowState{.visible = visible_[label], .maximized = maximized_[label], .scale = scale_};
}

std::vector<MonitorInfo> RecordingShell::monitors_impl() {
    std::lock_guard lock(mutex_);
    return screens_;
}

void RecordingShell::deliver_impl(const WindowSpec& to, std::string_view event,
                                  const Json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(to.label), std::string(event), payload});
}

Result<void> RecordingShell::tray_create_impl(std::string_view id, const TrayIconImage&,
                                              std::string_view tooltip,
                                              std::function<void(const TrayEvent&)> on_event) {
    std::lock_guard lock(mutex_);
    tray_id_ = std::string(id);
    tray_tooltip_ = std::string(tooltip);
    // Replaces the handler of an earlier tray. Tray calls do not consult failing_, so fail() has
    // no effect on them.
    tray_handler_ = std::move(on_event);
    return {};
}

void RecordingShell::tray_set_tooltip_impl(std::string text) {
    std::lock_guard lock(mutex_);
    tray_tooltip_ = std::move(text);
}

}  // namespace fennimar::test
