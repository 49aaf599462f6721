#pragma once
// The desktop web-view shell as the rest of the program sees it. Two hosts implement it: the
// GTK/WebKitGTK one that ships (platform/gtk) and the loopback one for browser tests
// (platform/headless). Windows are addressed by their label from the window table.
//
// Threads: the main thread is the one that runs the shell's loop (common/main_thread_mark.h
// names it), and post() (runtime/main_thread.h) is the one way onto it, for hosts and features
// alike. Every method says which thread may call it: "any thread" methods carry window
// operations and emits out on the main thread, in the order they were called.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/emitter.h"
#include "runtime/main_thread.h"
#include "common/json.h"
#include "common/result.h"
#include "runtime/tray_types.h"

namespace fennimar {

// One row of the window table. Sizes are logical pixels.
struct WindowSpec {
    std::string_view label;
    std::string_view page;  // asset path, e.g. "index.html"
    std::string_view title;
    int width = 0;
    int height = 0;
    int min_width = 0;  // 0: no minimum
    int min_height = 0;
    bool centered = false;
    bool resizable = false;
    bool visible = false;
    bool decorations = false;
    bool transparent = false;
    bool shadow = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus = false;
};

// The compiled application configuration the shell runs from.
struct AppConfig {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view description;
    std::string_view program_name;
    std::span<const WindowSpec> windows;
    // The shell's own page commands ("window.minimize", ...) that pages may invoke.
    std::span<const std::string_view> granted_shell_ops;
};

struct Point {
    int x = 0;
    int y = 0;
};
struct Size {
    int width = 0;
    int height = 0;
};
// A size the shell is asked for says which pixels it counts, so one cannot be passed where the
// other is meant; the constructors are explicit, so a bare {w, h} names neither.
struct LogicalSize {
    int width = 0;
    int height = 0;
    constexpr LogicalSize() = default;
    constexpr explicit LogicalSize(int w, int h) : width(w), height(h) {}
};
struct PhysicalSize {
    int width = 0;
    int height = 0;
    constexpr PhysicalSize() = default;
    constexpr explicit PhysicalSize(int w, int h) : width(w), height(h) {}
    constexpr explicit PhysicalSize(Size s) : width(s.width), height(s.height) {}
    constexpr Size size() const { return Size{width, height}; }
};
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
struct RoundedRect {
    Rect rect;
    int radius = 0;
};

// Physical pixels throughout; scale is the factor from logical to physical.
struct MonitorInfo {
    std::string name;
    Rect bounds;
    Rect work_area;
    double scale = 1.0;
    bool primary = false;
};

enum class WindowEventKind { CloseRequested, Moved, Resized, FocusGained, FocusLost };

struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::CloseRequested;
    Point position{};  // Moved: new outer position, physical pixels
    Size size{};       // Resized: new inner size, physical pixels
};

// A page's call of a program command. The reply may be called from any thread, exactly once;
// the shell delivers it to the page on the main thread. ok=false carries the error value
// (for the program's commands one text as a JSON string). Members keep their order.
using Reply = std::function<void(bool ok, Json value)>;
struct PageCall {
    std::string label;
    std::string command;
    nlohmann::json args;
};

// What a host can tell about one window at once. Physical pixels.
struct WindowState {
    bool visible = false;
    bool maximized = false;
    Point outer_position{};
    Size outer_size{};
    Size inner_size{};
    double scale = 1.0;
};

// The last primary-button press in a window's page, physical pixels of the desktop; the
// release point once the button went up again.
struct PointerPress {
    Point at;
    std::optional<Point> released_at;
};

class Shell;

struct ShellHooks {
    // Every page call that is not one of the shell's own commands.
    std::function<void(PageCall call, Reply reply)> invoke;
    // Runs once on the main thread after every window of the table exists; an error ends
    // start-up.
    std::function<Result<void>(Shell&)> setup;
    // Every window event, on the main thread. Closing never destroys a window: without a
    // handler, closing "main" asks the loop to exit and closing any other window hides it.
    std::function<void(Shell&, const WindowEvent&)> window_event;
    // Once, on the main thread, when the loop has ended and before the host joins or waits
    // for anything (its server threads among them): background work is stopped here, so
    // nothing the host waits for can hold the exit up.
    std::function<void()> stopping;
};

// Emits: any thread (Emitter). post: any thread (MainThread).
class Shell : public Emitter, public MainThread {
  public:
    // Creates the windows of the table on the loop's ready event, runs the set-up step, then
    // the event loop until an exit request. When the loop has ended, the stopping hook runs
    // before the host waits for anything. Returns the requested exit status, or 101 after a
    // start-up failure (whose message it has written to stderr). Main thread.
    virtual int run(const AppConfig& config, ShellHooks hooks) = 0;
    // Any thread.
    virtual void request_exit(int status) = 0;

    // Window operations by label, any thread; false when the label is unknown or the operation
    // failed.
    virtual bool show(std::string_view label) = 0;
    virtual bool hide(std::string_view label) = 0;
    virtual bool focus(std::string_view label) = 0;
    virtual bool minimize(std::string_view label) = 0;
    virtual bool unminimize(std::string_view label) = 0;
    virtual bool maximize(std::string_view label) = 0;
    virtual bool unmaximize(std::string_view label) = 0;
    virtual bool toggle_maximize(std::string_view label) = 0;
    // Asks to close: the window-event hook decides what closing does.
    virtual bool request_close(std::string_view label) = 0;
    // Starts a window move by the pointer from where the button is pressed.
    virtual bool start_dragging(std::string_view label) = 0;
    virtual bool set_size(std::string_view label, LogicalSize size) = 0;
    virtual bool set_position(std::string_view label, Point physical) = 0;
    // Physical size and position in one step, so no configure event shows the window with
    // only one of them applied.
    virtual bool move_resize(std::string_view label, PhysicalSize size, Point position) = 0;
    virtual bool set_always_on_top(std::string_view label, bool on) = 0;
    // Lets pointer input pass through the whole window.
    virtual bool set_click_through(std::string_view label, bool on) = 0;
    // Where a window meant to be transparent is drawn opaque (WebKit not compositing, or no
    // compositing manager on the screen), only `area` of it shows (logical px from its top
    // left); none: its page's card. A transparent window leaves this to its page.
    virtual bool set_visible_area(std::string_view label, std::optional<RoundedRect> area) = 0;

    // Queries, any thread: off the main thread they wait for its answer.
    virtual std::optional<bool> is_visible(std::string_view label) = 0;
    virtual std::optional<bool> is_maximized(std::string_view label) = 0;
    virtual std::optional<Point> outer_position(std::string_view label) = 0;
    virtual std::optional<Size> outer_size(std::string_view label) = 0;
    virtual std::optional<Size> inner_size(std::string_view label) = 0;
    virtual std::optional<double> scale_factor(std::string_view label) = 0;
    virtual std::optional<Point> cursor_position() = 0;
    virtual std::vector<MonitorInfo> monitors() = 0;
    // Any thread, never waits: the window's state as the main thread last saw it (after each
    // of the program's window operations and each report of the window system).
    virtual std::optional<WindowState> window_snapshot(std::string_view label) = 0;
    // Main thread: the last primary press in the window's page, where the host can tell.
    virtual std::optional<PointerPress> last_press(std::string_view label) = 0;

    // The notification-area icon, built once by the set-up step; its clicks arrive on the main
    // thread. A desktop without any tray shows no icon, which is no error: a host without
    // one keeps these defaults.
    virtual Result<void> tray_create(std::string_view id, const TrayIconImage& image,
                                     std::string_view tooltip,
                                     std::function<void(const TrayEvent&)> on_event) {
        (void)id, (void)image, (void)tooltip, (void)on_event;
        return {};
    }
    // Callable from any thread; false when no icon has this id.
    virtual bool tray_set_tooltip(std::string_view id, std::string text) {
        (void)id, (void)text;
        return false;
    }
};

}  // namespace fennimar
