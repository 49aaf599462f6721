#pragma once
// A window shell that records what the program asks of it: every window operation in order,
// every emit, the tray icon. It is the shell base over recording hooks, so the base's rules
// hold here as in the real hosts. Windows are those of the window table, open from the start;
// any operation can be made to fail. The constructing thread is its main thread; what is
// posted to it waits for pump().

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/shell_base.h"
#include "runtime/main_thread.h"

namespace fennimar::test {

struct Emitted {
    std::string label;  // "*" for every window
    std::string event;
    nlohmann::json payload;
};

class RecordingShell final : public ShellBase {
  public:
    explicit RecordingShell(ShellHooks hooks = {});

    // Operations as "op label[ args]", e.g. "set_size tray-menu 276x236", "show tray-menu".
    std::vector<std::string> ops;
    std::vector<Emitted> emitted;
    std::map<std::string, bool, std::less<>> visible;
    std::map<std::string, bool, std::less<>> maximized;
    // Operation names that answer false; "window_state" fails every query of a window.
    std::set<std::string, std::less<>> failing;
    std::vector<MonitorInfo> screens;
    double scale = 1.0;
    std::optional<int> exit_status;
    std::string tray_id, tray_tooltip;
    std::function<void(const TrayEvent&)> tray_handler;

    void request_exit(int status) override { exit_status = status; }
    void post_to_main(std::function<void()> fn) override { posted_.post(std::move(fn)); }
    // Runs what was posted (and what that posts); the count run.
    std::size_t pump() { return posted_.pump(); }
    // The window system reports a window's outer position and inner size (physical).
    void configure(std::string_view label, Point position, Size size);

  private:
    int run_impl() override;
    bool set_visible_impl(const WindowSpec& w, bool on) override;
    bool focus_impl(const WindowSpec& w) override { return op("focus", w); }
    bool set_minimized_impl(const WindowSpec& w, bool on) override {
        return op(on ? "minimize" : "unminimize", w);
    }
    bool set_maximized_impl(const WindowSpec& w, bool on) override;
    bool start_dragging_impl(const WindowSpec& w) override { return op("start_dragging", w); }
    bool set_size_impl(const WindowSpec& w, Size s) override;
    bool set_position_impl(const WindowSpec& w, Point p) override;
    bool set_always_on_top_impl(const WindowSpec& w, bool on) override {
        return op("set_always_on_top", w, on ? "on" : "off");
    }
    bool set_click_through_impl(const WindowSpec& w, bool on) override {
        return op("set_click_through", w, on ? "on" : "off");
    }
    std::optional<WindowState> window_state_impl(const WindowSpec& w) override;
    std::optional<Point> cursor_position_impl() override { return Point{}; }
    std::vector<MonitorInfo> monitors_impl() override { return screens; }
    void emit_impl(const WindowSpec* to, std::string_view event,
                   const nlohmann::json& payload) override;
    Result<void> tray_create_impl(std::string_view id, const TrayIconImage&,
                                  std::string_view tooltip,
                                  std::function<void(const TrayEvent&)> on_event) override;
    void tray_set_tooltip_impl(std::string text) override { tray_tooltip = std::move(text); }

    bool op(std::string_view name, const WindowSpec& w, const std::string& args = "");

    MainQueue posted_;
};

}  // namespace fennimar::test
