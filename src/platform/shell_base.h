#pragma once
// What every host of the window shell shares: the window table, the rules of the window
// operations and the main-thread discipline. A host fills the protected *_impl hooks, which
// the base calls on the main thread only, with a window of the table that is open.
//
// Threads: window work runs on the main thread, the thread that built the shell and runs its
// loop; the shell marks it (MainThreadMark) for as long as it lives, so the program has one
// answer to "is this the main thread". Called from another thread, an operation is posted there
// in call order and answered from a synchronised copy of the open labels (true when the label
// is open); a query waits for the main thread's answer; a snapshot never waits.
//
// Events: a page's events are held, per window, until the page says its listeners are in
// place (page_ready): a script run before that reaches nobody (a right click on the tray icon
// just after login). A new document in the window is held again until it says so too.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/main_thread_mark.h"
#include "runtime/shell.h"

namespace fennimar {

class ShellBase : public Shell {
  public:
    // Enough for any start-up; a page that never gets ready does not hold events without end:
    // beyond this the oldest held event is dropped.
    static constexpr std::size_t kHeldEventsMax = 256;

    // Keeps the configuration and hooks, then runs the host's loop (run_impl).
    int run(const AppConfig& config, ShellHooks hooks) final;

    void emit_all(std::string_view event, const Json& payload) final;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) final;

    bool show(std::string_view label) final;
    bool hide(std::string_view label) final;
    bool focus(std::string_view label) final;
    bool minimize(std::string_view label) final;
    bool unminimize(std::string_view label) final;
    bool maximize(std::string_view label) final;
    bool unmaximize(std::string_view label) final;
    bool toggle_maximize(std::string_view label) final;
    bool request_close(std::string_view label) final;
    bool start_dragging(std::string_view label) final;
    bool set_size(std::string_view label, LogicalSize size) final;
    bool set_position(std::string_view label, Point physical) final;
    bool move_resize(std::string_view label, PhysicalSize size, Point position) final;
    bool set_always_on_top(std::string_view label, bool on) final;
    bool set_click_through(std::string_view label, bool on) final;
    bool set_visible_area(std::string_view label, std::optional<RoundedRect> area) final;

    std::optional<bool> is_visible(std::string_view label) final;
    std::optional<bool> is_maximized(std::string_view label) final;
    std::optional<Point> outer_position(std::string_view label) final;
    std::optional<Size> outer_size(std::string_view label) final;
    std::optional<Size> inner_size(std::string_view label) final;
    std::optional<double> scale_factor(std::string_view label) final;
    std::optional<Point> cursor_position() final;
    std::vector<MonitorInfo> monitors() final;
    std::optional<WindowState> window_snapshot(std::string_view label) final;
    std::optional<PointerPress> last_press(std::string_view label) final;

    Result<void> tray_create(std::string_view id, const TrayIconImage& image,
                             std::string_view tooltip,
                             std::function<void(const TrayEvent&)> on_event) final;
    bool tray_set_tooltip(std::string_view id, std::string text) final;

  protected:
    // The calling thread becomes the main thread: build the shell where its loop will run.
    ShellBase() = default;

    // --- for hosts ---
    bool on_main_thread() const { return is_main_thread(); }
    const AppConfig& config() const { return *config_; }
    // The position of a window in the table, for hosts that keep their windows beside it.
    std::size_t table_index(const WindowSpec& spec) const {
        return static_cast<std::size_t>(&spec - config_->windows.data());
    }
    // From now on the label addresses this window. Main thread.
    void window_opened(const WindowSpec& spec);
    // The same for a window whose geometry (physical) is known at once: only changes go out.
    void window_opened(const WindowSpec& spec, Point position, Size size);
    // Any thread: whether an open window has this label (a synchronised copy of the table).
    bool knows_window(std::string_view label) const;
    // The host saw the window's outer position and inner size (physical), changed or not:
    // Moved and Resized go out only for a change, and a new size also reaches the page.
    void window_configured(const WindowSpec& spec, Point position, Size size);
    // Hands an event of the window system to the hook, or applies the default. Main thread.
    void window_event(const WindowEvent& event);
    // A page's call as the host received it: the message's text, unparsed. Main thread.
    void page_call(std::string_view label, std::string_view message, Reply reply);
    // The window's page has its listeners in place: what was held for it is delivered, in
    // order, and what comes later goes straight through. Main thread.
    void page_ready(std::string_view label);
    // A new document starts in the window: its events are held until it is ready in turn.
    void page_loading(std::string_view label);
    // The set-up hook, once every window of the table is open. Main thread.
    Result<void> run_setup();
    // The stopping hook, once, when the loop has ended. Main thread.
    void run_stopping();
    // The window system changed the window by itself (mapped, shown, painted): the copy that
    // window_snapshot reads is taken again. Main thread.
    void snapshot_refresh(const WindowSpec& spec);

    // Runs fn on the main thread: at once there, else posted in call order.
    void on_main(std::function<void()> fn);
    // Runs f on the main thread and waits for its value.
    template <class F>
    auto on_main_sync(F f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (on_main_thread()) return f();
        auto done = std::make_shared<std::promise<R>>();
        auto future = done->get_future();
        post([done, f = std::move(f)]() mutable { done->set_value(f()); });
        return future.get();
    }

    // --- hooks: main thread, an open window; false when the window system refused ---
    virtual int run_impl() = 0;
    virtual bool set_visible_impl(const WindowSpec& w, bool on) = 0;
    virtual bool focus_impl(const WindowSpec& w) = 0;
    virtual bool set_minimized_impl(const WindowSpec& w, bool on) = 0;
    // Only for a resizable window.
    virtual bool set_maximized_impl(const WindowSpec& w, bool on) = 0;
    virtual bool start_dragging_impl(const WindowSpec& w) = 0;
    virtual bool set_size_impl(const WindowSpec& w, LogicalSize size) = 0;
    virtual bool set_position_impl(const WindowSpec& w, Point physical) = 0;
    // Size (physical) and position at once. A host without one native step: size, then place.
    virtual bool move_resize_impl(const WindowSpec& w, PhysicalSize size, Point position);
    virtual bool set_always_on_top_impl(const WindowSpec& w, bool on) = 0;
    virtual bool set_click_through_impl(const WindowSpec& w, bool on) = 0;
    // Hosts whose windows are always transparent where asked have nothing to do.
    virtual bool set_visible_area_impl(const WindowSpec& w, std::optional<RoundedRect> area) {
        (void)w;
        (void)area;
        return true;
    }
    virtual std::optional<WindowState> window_state_impl(const WindowSpec& w) = 0;
    virtual std::optional<Point> cursor_position_impl() = 0;
    virtual std::vector<MonitorInfo> monitors_impl() = 0;
    // Where the host records presses in its pages; none by default.
    virtual std::optional<PointerPress> last_press_impl(const WindowSpec& w) {
        (void)w;
        return std::nullopt;
    }
    // An event for the window's page, which is ready for it.
    virtual void deliver_impl(const WindowSpec& to, std::string_view event,
                              const Json& payload) = 0;
    virtual Result<void> tray_create_impl(std::string_view id, const TrayIconImage& image,
                                          std::string_view tooltip,
                                          std::function<void(const TrayEvent&)> on_event) = 0;
    virtual void tray_set_tooltip_impl(std::string text) = 0;

  private:
    struct HeldEvent {
        std::string event;
        Json payload;
    };
    struct OpenWindow {
        const WindowSpec* spec = nullptr;
        // Nothing reported yet: the first report is a change.
        Point last_position{INT32_MIN, INT32_MIN};
        Size last_size{-1, -1};
        bool page_ready = false;
        std::deque<HeldEvent> held;  // oldest first
        std::size_t dropped = 0;     // since the page was last ready
    };

    OpenWindow* find(std::string_view label);
    // Delivers the event to the window's page, or holds it until the page is ready.
    void send(OpenWindow& w, std::string_view event, const Json& payload);
    // An operation on one window: on the main thread at once, from another thread posted.
    bool window_action(std::string_view label, std::function<bool(const WindowSpec&)> op);
    template <class T>
    std::optional<T> window_query(std::string_view label,
                                  std::function<T(const WindowState&)> read);

    MainThreadMark main_mark_;
    const AppConfig* config_ = nullptr;
    ShellHooks hooks_;
    std::vector<OpenWindow> open_;  // main thread only

    // The copies other threads read.
    mutable std::mutex shared_mu_;
    std::vector<std::string_view> shared_labels_;
    std::vector<std::optional<WindowState>> shared_states_;  // beside shared_labels_
    bool stopped_ = false;  // main thread only
    std::optional<std::string> shared_tray_id_;
};

}  // namespace fennimar
