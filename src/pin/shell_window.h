#pragma once
// The pin window system over the window shell, and the pin logic's process-wide handle.

#include <memory>

#include "pin/state.h"
#include "runtime/shell.h"

namespace fennimar {

class ShellPinWindow final : public PinWindowSystem {
  public:
    explicit ShellPinWindow(Shell& shell) : shell_(shell) {}

    bool exists() override;
    std::optional<bool> is_visible() override;
    std::optional<Point> outer_position() override;
    std::optional<Size> outer_size() override;
    std::optional<double> scale_factor() override;
    std::optional<MonitorList> monitors() override;
    std::optional<MonitorInfo> current_monitor() override;
    bool show() override;
    bool hide() override;
    bool set_pass_through(bool on) override;
    bool set_visible_area(std::optional<RoundedRect> area) override;
    bool move_resize(Size size, Point position) override;
    bool set_size(Size physical) override;
    bool set_logical_size(double width, double height) override;
    bool set_position(Point physical) override;
    void emit(std::string_view event, const Json& payload) override;
    std::optional<PointerPress> last_press() override;
    std::optional<WindowState> snapshot() override;

  private:
    Shell& shell_;
};

// The cursor from the shell; the button only where the host can tell (else never pressed, so
// a drag ends by its no-press timeout or by the page's own end).
class ShellPointer final : public PinPointer {
  public:
    explicit ShellPointer(Shell& shell) : shell_(shell) {}
    bool left_down() override { return false; }
    std::optional<Point> cursor() override { return shell_.cursor_position(); }

  private:
    Shell& shell_;
};

// The pin logic's handle over the shell: the click-through watcher and the drag followers run
// as tasks of `tasks`, closures go to the shell's main thread.
std::shared_ptr<PinApp> pin_app_create(Shell& shell, Db* db, std::shared_ptr<PinPointer> pointer,
                                       Tasks& tasks);

}  // namespace fennimar
