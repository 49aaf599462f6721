#include "pin/shell_window.h"

#include <cmath>
#include <system_error>
#include <thread>

#include "pin/drag.h"

namespace fennimar {
namespace {

constexpr std::string_view kLabel = "pin";

}  // namespace

bool ShellPinWindow::exists() {
    // The window table always creates it; a shell that lost it answers no visibility.
    return shell_.is_visible(kLabel).has_value();
}

std::optional<bool> ShellPinWindow::is_visible() {
    return shell_.is_visible(kLabel);
}

std::optional<Point> ShellPinWindow::outer_position() {
    return shell_.outer_position(kLabel);
}

std::optional<Size> ShellPinWindow::outer_size() {
    return shell_.outer_size(kLabel);
}

std::optional<double> ShellPinWindow::scale_factor() {
    return shell_.scale_factor(kLabel);
}

std::optional<MonitorList> ShellPinWindow::monitors() {
    MonitorList out{shell_.monitors(), std::nullopt};
    if (!out.list.empty()) out.primary = 0;
    for (std::size_t i = 0; i < out.list.size(); ++i) {
        if (out.list[i].primary) out.primary = i;
    }
    return out;
}

std::optional<MonitorInfo> ShellPinWindow::current_monitor() {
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
    const bool was_visible = shell_.is_visible(kLabel).value_or(false);
    const bool ok = shell_.show(kLabel);
    if (ok && !was_visible && placed_) (void)shell_.set_position(kLabel, *placed_);
    return ok;
}

bool ShellPinWindow::hide() {
    return shell_.hide(kLabel);
}

bool ShellPinWindow::set_pass_through(bool on) {
    return shell_.set_click_through(kLabel, on);
}

bool ShellPinWindow::move_resize(Size size, Point position) {
    if (!shell_.move_resize(kLabel, size, position)) return false;
    placed_ = position;
    return true;
}

bool ShellPinWindow::set_size(Size physical) {
    const double s = scale_factor().value_or(1.0);
    const double k = std::isfinite(s) && s > 0 ? s : 1.0;
    return shell_.set_size(kLabel, {static_cast<int>(std::lround(physical.width / k)),
                                    static_cast<int>(std::lround(physical.height / k))});
}

bool ShellPinWindow::set_logical_size(double width, double height) {
    return shell_.set_size(kLabel, {static_cast<int>(std::lround(width)),
                                    static_cast<int>(std::lround(height))});
}

bool ShellPinWindow::set_position(Point physical) {
    if (!shell_.set_position(kLabel, physical)) return false;
    placed_ = physical;
    return true;
}

void ShellPinWindow::emit(std::string_view event, const Json& payload) {
    shell_.emit_to(kLabel, event, payload);
}

bool ShellPinWindow::post_to_main(std::function<void()> fn) {
    shell_.post_to_main(std::move(fn));
    return true;
}

std::shared_ptr<PinApp> pin_app_create(Shell& shell, Db* db, std::shared_ptr<PinPointer> pointer) {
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
    app->start_follower = [](std::shared_ptr<DragFollower> follower) {
        try {
            std::thread([follower] { follower->run(); }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    return app;
}

}  // namespace fennimar
