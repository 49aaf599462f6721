/*
 * Implements the pin window on top of the shell by passing each call on under one fixed window
 * label. It adds what the shell does not answer directly: the index of the primary monitor, the
 * monitor under the window's centre, and physical sizes turned into logical ones. pin_app_create
 * then ties this window, a pointer source and the task runner into the PinApp that the pin logic
 * works with.
 */
#include "pin/shell_window.h"

#include <cmath>
#include <system_error>

#include "pin/drag.h"

namespace fennimar {
namespace {

constexpr std::string_view kLabel = "pin";

}  // namespace

bool ShellPinWindow::exists() {
    FM_MAIN_THREAD_ONLY();
    // The window table always creates it; a shell that lost it answers no visibility.
    return shell_.is_visible(kLabel).has_value();
}

std::optional<bool> ShellPinWindow::is_visible() {
    FM_MAIN_THREAD_ONLY();
    return shell_.is_visible(kLabel);
}

std::optional<Point> ShellPinWindow::outer_position() {
    FM_MAIN_THREAD_ONLY();
    return shell_.outer_position(kLabel);
}

std::optional<Size> ShellPinWindow::outer_size() {
    FM_MAIN_THREAD_ONLY();
    return shell_.outer_size(kLabel);
}

std::optional<double> ShellPinWindow::scale_factor() {
    FM_MAIN_THREAD_ONLY();
    return shell_.scale_factor(kLabel);
}

// The result always holds a list, though it may be empty and then has no primary. The first
// monitor is assumed primary until a flagged one is found; with several flagged, the last wins.
std::optional<MonitorList> ShellPinWindow::monitors() {
    FM_MAIN_THREAD_ONLY();
    MonitorList out{shell_.monitors(), std::nullopt};
    if (!out.list.empty()) out.primary = 0;
    for (std::size_t i = 0; i < out.list.size(); ++i) {
        if (out.list[i].primary) out.primary = i;
    }
    return out;
}

// Judges by the window's centre: at x 1800 and 308 wide it is 1954, so the window belongs to a
// monitor starting at 1920. Without a size the corner is used. Right and bottom edges are
// exclusive, so adjoining monitors do not both claim a point.
std::optional<MonitorInfo> ShellPinWindow::current_monitor() {
    FM_MAIN_THREAD_ONLY();
    auto pos = outer_position();
    auto size = outer_size();
    if (!pos) return std::nullopt;
    const std::int64_t cx = std::int64_t{pos->x} + (size ? size->width / 2 : 0);
    const std::int64_t cy = std::int64_t{pos->y} + (size ? size->height / 2 : 0);
    for (const auto& m : shell_.monitors()) {
        const Rect& b = m.bounds;
        if (b.x <= cx && cx < std::int64_t{b.x} + b.width && b.y <= cy &&
            cy < std::int64_t{b.y} + b.height)
            return m;
    }
    return std::nullopt;
}

bool ShellPinWindow::show() {
    FM_MAIN_THREAD_ONLY();
    return shell_.show(kLabel);
}

bool ShellPinWindow::hide() {
    FM_MAIN_THREAD_ONLY();
    return shell_.hide(kLabel);
}

bool ShellPinWindow::set_pass_through(bool on) {
    FM_MAIN_THREAD_ONLY();
    return shell_.set_click_through(kLabel, on);
}

bool ShellPinWindow::set_visible_area(std::optional<RoundedRect> area) {
    FM_MAIN_THREAD_ONLY();
    return shell_.set_visible_area(kLabel, area);
}

bool ShellPinWindow::move_resize(Size size, Point position) {
    FM_MAIN_THREAD_ONLY();
    return shell_.move_resize(kLabel, PhysicalSize{size}, position);
}

// The shell is given a logical size here, so the physical one is divided by the window's scale:
// 462 at 1.5 becomes 308. An unread or unusable scale counts as 1, which also avoids dividing by
// zero.
bool ShellPinWindow::set_size(Size physical) {
    FM_MAIN_THREAD_ONLY();
    const double s = scale_factor().value_or(1.0);
    const double k = std::isfinite(s) && s > 0 ? s : 1.0;
    return shell_.set_size(kLabel, LogicalSize{static_cast<int>(std::lround(physical.width / k)),
                                               static_cast<int>(std::lround(physical.height / k))});
}

bool ShellPinWindow::set_logical_size(double width, double height) {
    FM_MAIN_THREAD_ONLY();
    return shell_.set_size(kLabel, LogicalSize{static_cast<int>(std::lround(width)),
                                               static_cast<int>(std::lround(height))});
}

bool ShellPinWindow::set_position(Point physical) {
    FM_MAIN_THREAD_ONLY();
    return shell_.set_position(kLabel, physical);
}

void ShellPinWindow::emit(std::string_view event, const Json& payload) {
    FM_MAIN_THREAD_ONLY();
    shell_.emit_to(kLabel, event, payload);
}

std::optional<PointerPress> ShellPinWindow::last_press() {
    FM_MAIN_THREAD_ONLY();
    return shell_.last_press(kLabel);
}

// The one window method here without the main-thread check.
std::optional<WindowState> ShellPinWindow::snapshot() {
    return shell_.window_snapshot(kLabel);
}

// The shell, the database and the tasks are borrowed and must outlive the returned app.
std::shared_ptr<PinApp> pin_app_create(Shell& shell, Db* db, std::shared_ptr<PinPointer> pointer,
                                       Tasks& tasks) {
    // PinApp holds plain pointers to its window and pointer source; this subclass owns both
    // objects, so they live as long as the app.
    struct Owned : PinApp {
        std::unique_ptr<ShellPinWindow> owned_window;
        std::shared_ptr<PinPointer> owned_pointer;
    };
    auto app = std::make_shared<Owned>();
    app->owned_window = std::make_unique<ShellPinWindow>(shell);
    app->owned_pointer = pointer ? std::move(pointer) : std::make_shared<ShellPointer>(shell);
    app->window = app->owned_window.get();
    app->pointer = app->owned_pointer.get();
    app->db = db;
    app->main = &shell;
    app->tasks = &tasks;
    // The task holds its own share of the follower, which keeps it alive until the run ends. A
    // thread that cannot be started is reported as false instead of an exception.
    app->start_follower = [&tasks](std::shared_ptr<DragFollower> follower) {
        try {
            tasks.spawn("pin drag", [follower](std::stop_token stop) { follower->run(stop); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    return app;
}

}  // namespace fennimar
