#pragma once
// What the pin logic needs of the desktop: the one window "pin" with its monitors, and the
// pointer. The desktop host implements both; tests use fakes. Positions and sizes are physical
// pixels of the virtual desktop.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "runtime/shell.h"

namespace fennimar {

struct MonitorList {
    std::vector<MonitorInfo> list;  // in the system's order
    std::optional<std::size_t> primary;
};

// The pin window. Every method runs on the main thread (checked in checked builds) unless it
// says otherwise; other threads read snapshot() and post to the main thread for the rest.
class PinWindowSystem {
  public:
    virtual ~PinWindowSystem() = default;

    virtual bool exists() = 0;
    virtual std::optional<bool> is_visible() = 0;
    virtual std::optional<Point> outer_position() = 0;
    virtual std::optional<Size> outer_size() = 0;
    virtual std::optional<double> scale_factor() = 0;
    virtual std::optional<MonitorList> monitors() = 0;
    // The monitor the window is on.
    virtual std::optional<MonitorInfo> current_monitor() = 0;

    virtual bool show() = 0;
    virtual bool hide() = 0;
    // Pointer input passes through the whole window while on.
    virtual bool set_pass_through(bool on) = 0;
    // Only `area` (logical px from the window's top left) shows where the window cannot be
    // transparent; none: the whole window.
    virtual bool set_visible_area(std::optional<RoundedRect> area) = 0;
    // Size and position in one native step; false when that is not possible here.
    virtual bool move_resize(Size size, Point position) = 0;
    virtual bool set_size(Size physical) = 0;
    virtual bool set_logical_size(double width, double height) = 0;
    virtual bool set_position(Point physical) = 0;

    // An event to the pin page; failures are ignored.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // The last primary press in the pin page, as the host saw it (none where it cannot tell).
    virtual std::optional<PointerPress> last_press() = 0;

    // Any thread, never waits for the main thread: visibility, place, size and scale as the
    // main thread last saw them; none while the window does not exist.
    virtual std::optional<WindowState> snapshot() = 0;
};

// The mouse, read from the drag-follow and click-through tasks. Any thread.
class PinPointer {
  public:
    virtual ~PinPointer() = default;
    virtual bool left_down() = 0;
    virtual std::optional<Point> cursor() = 0;
    // False only when the pointer has surely not moved since this thread last read cursor(),
    // known without asking the window system; true when it cannot tell.
    virtual bool may_have_moved() { return true; }
};

using PinClock = std::function<std::chrono::steady_clock::time_point()>;

}  // namespace fennimar
