#pragma once
// A window shell that records what the program asks of it: every window operation in order,
// every emit, the tray icon. It is the shell base over recording hooks, so the base's rules
// hold here as in the real hosts. Windows are those of the window table, open from the start;
// any operation can be made to fail; their pages are ready for events from the start, unless
// it is built with pages_ready false (the test then says when, as a host would). The
// constructing thread is its main thread; what is posted to it waits for pump(). The recorded
// state is read through copies, under a lock.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shell_base.h"
#include "runtime/main_thread.h"

namespace fennimar::test {

struct Emitted {
    std::string label;
    std::string event;
    Json payload;
};

class RecordingShell final : public ShellBase {
  public:
    explicit RecordingShell(ShellHooks hooks = {}, bool pages_ready = true);
    using ShellBase::page_loading;
    using ShellBase::page_ready;

    // Operations as "op label[ args]", e.g. "set_size tray-menu 276x236", "show tray-menu".
    std::vector<std::string> ops() const;
    void clear_ops();
    // What was emitted, oldest first; take_emitted also forgets it.
    std::vector<Emitted> emitted() const;
    std::vector<Emitted> take_emitted();
    // Whether the window is shown; false for a label outside the table.
    bool visible(std::string_view label) const;
    // The window system shows or hides the window by itself.
    void set_visible(std::string_view label, bool on);
    // From now on the operation of this name (e.g. "hide", "show") answers false;
    // "window_state" fails every query of a window.
    void fail(std::string op);
    // Operations answer again.
    void clear_failures();
    // The scale factor the windows report.
    void set_scale(double scale);
    std::optional<int> exit_status() const;
    void clear_exit_status();
    std::string tray_id() const;
    std::string tray_tooltip() const;
    // A click on the icon as the panel reports it, handed to the handler of tray_create.
    void tray_click(const TrayEvent& event);

    void request_exit(int status) override;
    void post(std::move_only_function<void()> fn) override { posted_.post(std::move(fn)); }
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
    bool set_size_impl(const WindowSpec& w, LogicalSize s) override;
    bool set_position_impl(const WindowSpec& w, Point p) override;
    bool set_always_on_top_impl(const WindowSpec& w, bool on) override {
        return op("set_always_on_top", w, on ? "on" : "off");
    }
    bool set_click_through_impl(const WindowSpec& w, bool on) override {
        return op("set_click_through", w, on ? "on" : "off");
    }
    std::optional<WindowState> window_state_impl(const WindowSpec& w) override;
    std::optional<Point> cursor_position_impl() override { return Point{}; }
    std::vector<MonitorInfo> monitors_impl() override;
    void deliver_impl(const WindowSpec& to, std::string_view event, const Json& payload) override;
    Result<void> tray_create_impl(std::string_view id, const TrayIconImage&,
                                  std::string_view tooltip,
                                  std::function<void(const TrayEvent&)> on_event) override;
    void tray_set_tooltip_impl(std::string text) override;

    bool op(std::string_view name, const WindowSpec& w, const std::string& args = "");

    mutable std::mutex mutex_;
    std::vector<std::string> ops_;
    std::vector<Emitted> emitted_;
    std::map<std::string, bool, std::less<>> visible_;
    std::map<std::string, bool, std::less<>> maximized_;
    std::set<std::string, std::less<>> failing_;
    std::vector<MonitorInfo> screens_;
    double scale_ = 1.0;
    std::optional<int> exit_status_;
    std::string tray_id_, tray_tooltip_;
    std::function<void(const TrayEvent&)> tray_handler_;
    MainQueue posted_;
    bool pages_ready_ = true;
};

}  // namespace fennimar::test
