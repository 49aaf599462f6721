/*
 * Plays the window system in memory, so that browser pages can stand in for windows. A page's call
 * arrives on a server thread, becomes a closure in a queue guarded by mu_, and runs when the main
 * thread's loop reaches it; events travel back to the page through streams_. The window records
 * and tray fields carry no lock and belong to the main thread. One run goes in a fixed order: fill
 * the records, start the server, run the setup, loop until an exit status is set, run the stopping
 * step, stop the server.
 */
#include "platform/headless/headless_shell.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/headless/gate.h"
#include "platform/headless/head_watch.h"
#include "platform/headless/page_routes.h"
#include "platform/headless/test_controls.h"
#include "platform/shell_base.h"

namespace fennimar {
namespace {

using nlohmann::json;

struct WindowRecord {
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool focused = false;
    bool always_on_top = false;
    bool click_through = false;
    Size size;  // logical; the scale is 1
    Point position;
};

// Has two sides: the door methods, which server threads enter, and the _impl methods, which act on
// the records. A door method that needs main-thread state must go through post() or on_main_sync()
// instead of reading it directly.
class HeadlessShell final : public ShellBase, PageDoor, TestDoor {
  public:
    explicit HeadlessShell(HeadlessOptions options) : options_(options) {}

    // The first status wins: after a failed setup has asked for 101, a later request_exit(0)
    // changes nothing. It may be called before the loop starts, which then ends at its first
    // check.
    void request_exit(int status) override {
        std::lock_guard lock(mu_);
        if (!exit_status_) exit_status_ = status;
        cv_.notify_all();
    }
    // Tasks run on the main thread in the order posted. The exit check and the push share one lock
    // with loop(), so no task can slip into the queue after the loop has emptied it for the last
    // time.
    void post(std::move_only_function<void()> fn) override {
        std::lock_guard lock(mu_);
        // Once the loop ends nothing posted runs: dropped at once, a waiting promise breaks.
        if (exit_status_) return;
        queue_.push_back(std::move(fn));
        cv_.notify_all();
    }

    // The doors of the routes (server threads).
    bool knows(std::string_view label) const override { return knows_window(label); }
    // The closure owns the label, the text and the reply, because the request handler that passed
    // them may have given up by the time the main thread gets here.
    void call(std::string label, std::string message, Reply reply) override {
        post([this, label = std::move(label), message = std::move(message),
                      reply = std::move(reply)] { page_call(label, message, reply); });
    }
    // record() reads unlocked main-thread state, so the server thread has it run there and takes
    // back the finished JSON.
    json windows_record() override { return on_main_sync([this] { return record(); }); }
    void send_event(std::optional<std::string> label, std::string event, Json payload) override {
        if (label)
            emit_to(*label, event, payload);
        else
            emit_all(event, payload);
    }
    bool closing() const override {
        std::lock_guard lock(mu_);
        return exit_status_.has_value();
    }
    void window_system_event(WindowEvent event) override {
        post([this, event = std::move(event)] { window_event(event); });
    }
    void tray_click(TrayEvent event) override {
        // The handler is tested inside the task, on the main thread where it belongs. Before a
        // tray exists it is empty, and calling an empty std::function would throw.
        post([this, event] {
            if (tray_handler_) tray_handler_(event);
        });
    }

  private:
    int run_impl() override;

    // The records take what they are asked at once, as a window system that reports back.
    bool set_visible_impl(const WindowSpec& s, bool on) override {
        // Showing a window also ends its minimized state, and hiding it takes its focus away.
        // Showing does not give focus; that takes a separate focus call.
        WindowRecord& w = rec(s);
        w.visible = on;
        if (on)
            w.minimized = false;
        else
            w.focused = false;
        return true;
    }
    bool focus_impl(const WindowSpec& s) override {
        // Clears every record first, so that exactly one window has the focus afterwards.
        for (auto& w : records_) w.focused = false;
        rec(s).focused = true;
        return true;
    }
    bool set_minimized_impl(const WindowSpec& s, bool on) override {
        rec(s).minimized = on;
        return true;
    }
    bool set_maximized_impl(const WindowSpec& s, bool on) override {
        rec(s).maximized = on;
        return true;
    }
    bool start_dragging_impl(const WindowSpec&) override {
        // Nothing moves: drags are only counted, for all windows together, and record() reports
        // the number as "_drags".
        ++drags_;
        return true;
    }
    bool set_size_impl(const WindowSpec& s, LogicalSize logical) override {
        // This host's scale is 1: a logical pixel is a physical one.
        rec(s).size = Size{logical.width, logical.height};
        // No window system will report the change later, so the new geometry is passed on here,
        // with the position as it stands. The record is written first, because the call reads its
        // values from there.
        window_configured(s, rec(s).position, rec(s).size);
        return true;
    }
    bool set_position_impl(const WindowSpec& s, Point physical) override {
        rec(s).position = physical;
        window_configured(s, physical, rec(s).size);
        return true;
    }
    bool set_always_on_top_impl(const WindowSpec& s, bool on) override {
        rec(s).always_on_top = on;
        return true;
    }
    bool set_click_through_impl(const WindowSpec& s, bool on) override {
        rec(s).click_through = on;
        return true;
    }
    std::optional<WindowState> window_state_impl(const WindowSpec& s) override {
        const WindowRecord& w = rec(s);
        // The records have no frame, so outer and inner size are the same.
        return WindowState{.visible = w.visible,
                           .maximized = w.maximized,
                           .outer_position = w.position,
                           .outer_size = w.size,
                           .inner_size = w.size,
                           .scale = 1.0};
    }
    std::optional<Point> cursor_position_impl() override { return Point{0, 0}; }
    std::vector<MonitorInfo> monitors_impl() override {
        // The work area is 40 pixels shorter than the monitor (1080 - 1040), so code that places
        // windows can tell the two apart.
        return {MonitorInfo{.name = "headless",
                            .bounds = {0, 0, 1920, 1080},
                            .work_area = {0, 0, 1920, 1040},
                            .scale = 1.0}};
    }
    void deliver_impl(const WindowSpec& to, std::string_view event, const Json& payload) override {
        // Reaches only streams open at this moment. For a label without one the event is gone,
        // since publish() keeps nothing for later.
        streams_.publish(to.label, event, payload);
    }
    Result<void> tray_create_impl(std::string_view id, const TrayIconImage&,
                                  std::string_view tooltip,
                                  std::function<void(const TrayEvent&)> on_event) override {
        tray_id_ = std::string(id);
        tray_tooltip_ = std::string(tooltip);
        tray_handler_ = std::move(on_event);
        return {};
    }
    void tray_set_tooltip_impl(std::string text) override { tray_tooltip_ = std::move(text); }

    // Relies on run_impl() having added one record per configured window, in table order; before
    // that there is nothing to index.
    WindowRecord& rec(const WindowSpec& spec) { return records_[table_index(spec)]; }
    json record();
    int loop();
    bool start_server();
    void stop_server();

    HeadlessOptions options_;
    LoopbackGate gate_;
    // A page is ready for its events once its stream is open: the bridge opens it as its
    // module runs, and the other modules' listeners are in place before a message can arrive.
    EventStreams streams_{[this](const std::string& label, bool on) {
        // Called with the stream lock held, and post() then takes mu_. So streams_ must not be
        // called while mu_ is held, or the two locks could be taken in opposite orders. Posting
        // also lets page_ready() run without the stream lock, free to publish.
        post([this, label, on] { on ? page_ready(label) : page_loading(label); });
    }};
    // Every open page holds one event stream; leave room for many pages and calls.
    HeadFirstServer server_{64, kHeadDeadline};
    std::thread server_thread_;

    // The main thread's queue.
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::move_only_function<void()>> queue_;
    // Empty while the program runs and never reset once set. Its mere presence is what ends
    // loop(), makes post() drop tasks and turns closing() true.
    std::optional<int> exit_status_;

    // Main thread only.
    std::vector<WindowRecord> records_;  // by table position
    int drags_ = 0;
    std::optional<std::string> tray_id_;
    std::string tray_tooltip_;
    std::function<void(const TrayEvent&)> tray_handler_;
};

int HeadlessShell::run_impl() {
    // The order of this loop fixes each record's index, which rec() depends on.
    for (const auto& spec : config().windows) {
        WindowRecord r;
        r.visible = spec.visible;
        r.focused = spec.visible && spec.focus;
        r.always_on_top = spec.always_on_top;
        r.size = Size{spec.width, spec.height};
        records_.push_back(r);
        window_opened(spec, r.position, r.size);
    }
    // Setup has not run yet at this point, so a failed start returns directly, without the
    // stopping step.
    if (!start_server()) {
        std::fputs("测试宿主无法监听 127.0.0.1\n", stderr);
        return 101;
    }
    // A failed setup does not return here, because the server thread is already running and must
    // be joined. With the status set, loop() returns at once and the normal shutdown below
    // follows.
    if (auto r = run_setup(); !r) {
        std::fputs(("设置步骤失败: " + r.error() + "\n").c_str(), stderr);
        request_exit(101);
    }
    int status = loop();
    // Tasks first: a server thread may be waiting for one of them to answer its page.
    run_stopping();
    stop_server();
    return status;
}

int HeadlessShell::loop() {
    std::unique_lock lock(mu_);
    for (;;) {
        // The condition is checked before sleeping, so a task or an exit status that came before
        // this wait is not missed.
        cv_.wait(lock, [&] { return exit_status_ || !queue_.empty(); });
        // Exit goes ahead of waiting tasks: with three queued, if the first calls request_exit(0),
        // the other two never run.
        if (exit_status_) {
            // What never runs is dropped, so that a server thread waiting for it is released
            // (its promise breaks) before the server stops.
            std::deque<std::move_only_function<void()>> dropped;
            // Swapped out so that the tasks are destroyed after the unlock below. A destructor
            // that came back to post() or request_exit() would otherwise lock mu_ twice.
            dropped.swap(queue_);
            int status = *exit_status_;
            lock.unlock();
            return status;
        }
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        // The task runs unlocked, since it may itself call post() or request_exit(), and mu_ is
        // not recursive.
        lock.unlock();
        fn();
        lock.lock();
    }
}

// Window labels and the two underscore keys share one flat object. "_tray" stays null until a tray
// has been created.
json HeadlessShell::record() {
    json out = json::object();
    for (const auto& spec : config().windows) {
        const WindowRecord& w = rec(spec);
        out[std::string(spec.label)] = {{"title", spec.title},
                                        {"visible", w.visible},
                                        {"maximized", w.maximized},
                                        {"minimized", w.minimized},
                                        {"focused", w.focused},
                                        {"always_on_top", w.always_on_top},
                                        {"click_through", w.click_through},
                                        {"width", w.size.width},
                                        {"height", w.size.height},
                                        {"x", w.position.x},
                                        {"y", w.position.y}};
    }
    out["_drags"] = drags_;
    out["_tray"] = tray_id_ ? json{{"id", *tray_id_}, {"tooltip", tray_tooltip_}} : json(nullptr);
    return out;
}

// The port is bound before the thread starts, so a failure can still be returned to run_impl() and
// the real port is known for the gate and the greeting.
bool HeadlessShell::start_server() {
    gate_.guard(server_);
    // Before the page routes: their page files answer every GET path left.
    test_controls_add(server_, gate_, *this);
    page_routes_add(server_, gate_, streams_, *this);
    int port = options_.port;
    if (port == 0)
        port = server_.bind_to_any_port("127.0.0.1");
    else if (!server_.bind_to_port("127.0.0.1", port))
        port = -1;
    // Both ways of binding report failure as -1. A requested port 0 has been replaced by the one
    // the system chose.
    if (port <= 0) return false;
    // Set before the thread starts, so that the gate knows its host before the first request is
    // handled.
    gate_.set_host("127.0.0.1:" + std::to_string(port));
    server_thread_ = std::thread([this] { server_.listen_after_bind(); });
    json hello = {{"url", "http://" + gate_.host()}, {"token", gate_.token()}};
    std::printf("%s\n", hello.dump().c_str());
    // Output to a pipe is buffered in blocks; without the flush, a test waiting for this one line
    // of JSON might not see it while the program runs.
    std::fflush(stdout);
    return true;
}

void HeadlessShell::stop_server() {
    // Streams end first: an idle one sleeps up to ten seconds at a time and holds a server thread
    // meanwhile. stop() then makes the listening call return, which the join waits for.
    streams_.close_all();
    server_.stop();
    if (server_thread_.joinable()) server_thread_.join();
    server_.stop_serving();
}

}  // namespace

std::unique_ptr<Shell> headless_shell_create(HeadlessOptions options) {
    return std::make_unique<HeadlessShell>(options);
}

}  // namespace fennimar
