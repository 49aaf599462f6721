#pragma once
// A window shell that records what the program asks of it: every window operation in order,
// every emit, the tray icon. Windows are those of the window table; any operation can be made
// to fail.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/shell.h"

namespace fennimar::test {

struct Emitted {
    std::string label;  // "*" for every window
    std::string event;
    nlohmann::json payload;
};

class RecordingShell final : public Shell {
  public:
    RecordingShell();

    // Operations as "op label[ args]", e.g. "set_size tray-menu 276x236", "show tray-menu".
    std::vector<std::string> ops;
    std::vector<Emitted> emitted;
    std::map<std::string, bool, std::less<>> visible;
    std::set<std::string, std::less<>> failing;  // operation names that answer false
    std::vector<MonitorInfo> screens;
    double scale = 1.0;
    std::optional<int> exit_status;
    std::string tray_id, tray_tooltip;
    std::function<void(const TrayEvent&)> tray_handler;

    int run(const AppConfig&, ShellHooks) override { return 0; }
    void request_exit(int status) override { exit_status = status; }
    void post_to_main(std::function<void()> fn) override { fn(); }
    void emit_all(std::string_view event, const nlohmann::json& payload) override;
    void emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override;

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
    std::optional<double> scale_factor(std::string_view) override { return scale; }
    std::optional<Point> cursor_position() override { return Point{}; }
    std::vector<MonitorInfo> monitors() override { return screens; }
    Result<void> tray_create(std::string_view id, const TrayIconImage&, std::string_view tooltip,
                             std::function<void(const TrayEvent&)> on_event) override;
    bool tray_set_tooltip(std::string_view id, std::string text) override;

  private:
    bool op(std::string_view name, std::string_view label, const std::string& args = "");
};

}  // namespace fennimar::test
