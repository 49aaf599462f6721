#pragma once
// A window shell that records what the program asks of it: every window operation in order,
// every emit, the tray icon. Windows are those of the window table; any operation can be made
// to fail. Callable from any thread (posted closures run at once, on the caller's thread);
// the recorded state is read through copies.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/shell.h"

namespace fennimar::test {

struct Emitted {
    std::string label;  // "*" for every window
    std::string event;
    Json payload;
};

class RecordingShell final : public Shell {
  public:
    RecordingShell();

    // Operations as "op label[ args]", e.g. "set_size tray-menu 276x236", "show tray-menu".
    std::vector<std::string> ops() const;
    void clear_ops();
    // What was emitted, oldest first; take_emitted also forgets it.
    std::vector<Emitted> emitted() const;
    std::vector<Emitted> take_emitted();
    // Whether the window is shown; false for a label outside the table.
    bool visible(std::string_view label) const;
    void set_visible(std::string_view label, bool on);
    // From now on the operation of this name (e.g. "hide", "is_visible") answers false/none.
    void fail(std::string op);
    std::optional<int> exit_status() const;
    void clear_exit_status();
    std::string tray_id() const;
    std::string tray_tooltip() const;
    // A click on the icon as the panel reports it, handed to the handler of tray_create.
    void tray_click(const TrayEvent& event);

    int run(const AppConfig&, ShellHooks) override { return 0; }
    void request_exit(int status) override;
    void post_to_main(std::function<void()> fn) override { fn(); }
    void emit_all(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override;

    bool show(std::string_view label) override;
    bool hide(std::string_view label) override;
    bool focus(std::string_view label) override { return op("focus", label); }
    bool minimize(std::string_view label) override { return op("minimize", label); }
    bool unminimize(std::string_view label) override { return op("unminimize", label); }
    bool maximize(std::string_view label) override { return op("maximize", label); }
    bool unmaximize(std::string_view label) override { return op("unmaximize", label); }
    bool toggle_maximize(std::string_view label) override { return op("toggle_maximize", label); }
    bool request_close(std::string_view label) override { return op("request_close", label); }
    bool start_dragging(std::string_view label) override { return op("start_dragging", label); }
    bool set_size(std::string_view label, Size s) override;
    bool set_position(std::string_view label, Point p) override;
    bool set_always_on_top(std::string_view label, bool) override {
        return op("set_always_on_top", label);
    }
    bool set_click_through(std::string_view label, bool) override {
        return op("set_click_through", label);
    }
    std::optional<bool> is_visible(std::string_view label) override;
    std::optional<bool> is_maximized(std::string_view) override { return false; }
    std::optional<Point> outer_position(std::string_view) override { return Point{}; }
    std::optional<Size> outer_size(std::string_view) override { return Size{}; }
    std::optional<Size> inner_size(std::string_view) override { return Size{}; }
    std::optional<double> scale_factor(std::string_view) override { return 1.0; }
    std::optional<Point> cursor_position() override { return Point{}; }
    std::vector<MonitorInfo> monitors() override;
    Result<void> tray_create(std::string_view id, const TrayIconImage&, std::string_view tooltip,
                             std::function<void(const TrayEvent&)> on_event) override;
    bool tray_set_tooltip(std::string_view id, std::string text) override;

  private:
    bool op(std::string_view name, std::string_view label, const std::string& args = "");
    bool op_locked(std::string_view name, std::string_view label, const std::string& args = "");

    mutable std::mutex mutex_;
    std::vector<std::string> ops_;
    std::vector<Emitted> emitted_;
    std::map<std::string, bool, std::less<>> visible_;
    std::set<std::string, std::less<>> failing_;
    std::vector<MonitorInfo> screens_;
    std::optional<int> exit_status_;
    std::string tray_id_, tray_tooltip_;
    std::function<void(const TrayEvent&)> tray_handler_;
};

}  // namespace fennimar::test
