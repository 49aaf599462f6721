#include "platform/headless/headless_shell.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/asset_lookup.h"
#include "platform/page_bridge.h"

namespace fennimar {
namespace {

using nlohmann::json;

std::string random_token() {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token += kHex[rd() % 16];
    return token;
}

struct WindowRecord {
    const WindowSpec* spec = nullptr;
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool focused = false;
    bool always_on_top = false;
    bool click_through = false;
    Size size;  // logical
    Point position;
};

// One open event stream of one page.
struct Subscriber {
    std::string label;
    std::deque<std::string> pending;
    bool greeted = false;
};

class HeadlessShell final : public Shell {
  public:
    explicit HeadlessShell(HeadlessOptions options) : options_(options), token_(random_token()) {}

    int run(const AppConfig& config, ShellHooks hooks) override {
        config_ = &config;
        hooks_ = std::move(hooks);
        {
            std::lock_guard lock(mu_);
            for (const auto& spec : config.windows) {
                WindowRecord r;
                r.spec = &spec;
                r.visible = spec.visible;
                r.focused = spec.visible && spec.focus;
                r.always_on_top = spec.always_on_top;
                r.size = Size{spec.width, spec.height};
                windows_.emplace(std::string(spec.label), r);
            }
        }
        if (!start_server()) {
            std::fputs("测试宿主无法监听 127.0.0.1\n", stderr);
            return 101;
        }
        if (hooks_.setup) {
            if (auto r = hooks_.setup(*this); !r) {
                std::fputs(("设置步骤失败: " + r.error() + "\n").c_str(), stderr);
                stop_server();
                return 101;
            }
        }
        int status = loop();
        stop_server();
        return status;
    }

    void request_exit(int status) override {
        std::lock_guard lock(mu_);
        if (!exit_status_) exit_status_ = status;
        cv_.notify_all();
    }

    void post_to_main(std::function<void()> fn) override {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(fn));
        cv_.notify_all();
    }

    void emit_all(std::string_view event, const Json& payload) override {
        publish(std::nullopt, event, payload);
    }
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
        publish(std::string(label), event, payload);
    }

    bool show(std::string_view label) override {
        return update(label, [](WindowRecord& w) {
            w.visible = true;
            w.minimized = false;
        });
    }
    bool hide(std::string_view label) override {
        return update(label, [](WindowRecord& w) {
            w.visible = false;
            w.focused = false;
        });
    }
    bool focus(std::string_view label) override {
        bool ok = update(label, [](WindowRecord& w) { w.focused = true; });
        if (ok) {
            std::lock_guard lock(mu_);
            for (auto& [l, w] : windows_)
                if (l != label) w.focused = false;
        }
        return ok;
    }
    bool minimize(std::string_view label) override {
        return update(label, [](WindowRecord& w) { w.minimized = true; });
    }
    bool unminimize(std::string_view label) override {
        return update(label, [](WindowRecord& w) { w.minimized = false; });
    }
    bool maximize(std::string_view label) override {
        return update(label, [](WindowRecord& w) {
            if (w.spec->resizable) w.maximized = true;
        });
    }
    bool unmaximize(std::string_view label) override {
        return update(label, [](WindowRecord& w) { w.maximized = false; });
    }
    bool toggle_maximize(std::string_view label) override {
        return update(label, [](WindowRecord& w) {
            if (w.spec->resizable) w.maximized = !w.maximized;
        });
    }
    bool request_close(std::string_view label) override {
        if (!known(label)) return false;
        WindowEvent event;
        event.label = std::string(label);
        event.kind = WindowEventKind::CloseRequested;
        post_window_event(std::move(event));
        return true;
    }
    bool start_dragging(std::string_view label) override {
        return update(label, [this](WindowRecord&) { ++drags_; });
    }
    bool set_size(std::string_view label, Size logical) override {
        bool ok = update(label, [&](WindowRecord& w) { w.size = logical; });
        if (ok)
            emit_to(label, kResizedEvent,
                    Json{{"width", logical.width}, {"height", logical.height}});
        return ok;
    }
    bool set_position(std::string_view label, Point physical) override {
        return update(label, [&](WindowRecord& w) { w.position = physical; });
    }
    bool set_always_on_top(std::string_view label, bool on) override {
        return update(label, [&](WindowRecord& w) { w.always_on_top = on; });
    }
    bool set_click_through(std::string_view label, bool on) override {
        return update(label, [&](WindowRecord& w) { w.click_through = on; });
    }

    std::optional<bool> is_visible(std::string_view label) override {
        return query<bool>(label, [](const WindowRecord& w) { return w.visible; });
    }
    std::optional<bool> is_maximized(std::string_view label) override {
        return query<bool>(label, [](const WindowRecord& w) { return w.maximized; });
    }
    std::optional<Point> outer_position(std::string_view label) override {
        return query<Point>(label, [](const WindowRecord& w) { return w.position; });
    }
    std::optional<Size> outer_size(std::string_view label) override { return inner_size(label); }
    std::optional<Size> inner_size(std::string_view label) override {
        return query<Size>(label, [](const WindowRecord& w) { return w.size; });
    }
    std::optional<double> scale_factor(std::string_view label) override {
        return query<double>(label, [](const WindowRecord&) { return 1.0; });
    }
    std::optional<Point> cursor_position() override { return Point{0, 0}; }
    std::vector<MonitorInfo> monitors() override {
        return {MonitorInfo{.name = "headless",
                            .bounds = {0, 0, 1920, 1080},
                            .work_area = {0, 0, 1920, 1040},
                            .scale = 1.0}};
    }

    Result<void> tray_create(std::string_view id, const TrayIconImage&, std::string_view tooltip,
                             std::function<void(const TrayEvent&)> on_event) override {
        std::lock_guard lock(mu_);
        tray_id_ = std::string(id);
        tray_tooltip_ = std::string(tooltip);
        tray_handler_ = std::move(on_event);
        return {};
    }
    bool tray_set_tooltip(std::string_view id, std::string text) override {
        std::lock_guard lock(mu_);
        if (!tray_id_ || *tray_id_ != id) return false;
        tray_tooltip_ = std::move(text);
        return true;
    }

  private:
    bool known(std::string_view label) {
        std::lock_guard lock(mu_);
        return windows_.find(label) != windows_.end();
    }

    template <class F>
    bool update(std::string_view label, F&& f) {
        std::lock_guard lock(mu_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return false;
        f(it->second);
        return true;
    }

    template <class T, class F>
    std::optional<T> query(std::string_view label, F&& f) {
        std::lock_guard lock(mu_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return f(it->second);
    }

    void post_window_event(WindowEvent event) {
        post_to_main(
            [this, event = std::move(event)] { window_event_dispatch(*this, hooks_, event); });
    }

    void publish(std::optional<std::string> label, std::string_view event, const Json& payload) {
        std::string frame = "data: " + json_dump(Json{{"event", event}, {"payload", payload}}) +
                            "\n\n";
        std::lock_guard lock(sub_mu_);
        for (auto& s : subscribers_)
            if (!label || s->label == *label) s->pending.push_back(frame);
        sub_cv_.notify_all();
    }

    int loop() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return exit_status_ || !queue_.empty(); });
            if (exit_status_) return *exit_status_;
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    bool authorized(const httplib::Request& req, const std::string& given) const {
        return !given.empty() && given == token_ && req.get_header_value("Host") == host_;
    }

    json windows_json() {
        std::lock_guard lock(mu_);
        json out = json::object();
        for (const auto& [label, w] : windows_) {
            out[label] = {{"title", w.spec->title},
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

    void routes() {
        // Another site in the same browser must not reach the commands: pages of this host
        // send no foreign Origin, and every call carries the token.
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                std::string origin = req.get_header_value("Origin");
                if (!origin.empty() && origin != "http://" + host_) {
                    res.status = 403;
                    return httplib::Server::HandlerResponse::Handled;
                }
                return httplib::Server::HandlerResponse::Unhandled;
            });

        server_.Post("/__fm/invoke", [this](const httplib::Request& req, httplib::Response& res) {
            std::string label = req.get_header_value("X-Fm-Label");
            if (!authorized(req, req.get_header_value("X-Fm-Token")) || !known(label)) {
                res.status = 403;
                return;
            }
            auto answer = std::make_shared<std::promise<std::string>>();
            auto future = answer->get_future();
            post_to_main([this, label, message = req.body, answer] {
                page_call_dispatch(*this, *config_, hooks_, label, message,
                                   [answer](bool ok, Json value) {
                                       answer->set_value(page_reply_text(ok, value));
                                   });
            });
            std::string text;
            try {
                text = future.get();
            } catch (const std::future_error&) {
                text = page_reply_text(false, Json("command ended without an answer"));
            }
            res.set_content(text, "application/json; charset=utf-8");
        });

        server_.Get("/__fm/events", [this](const httplib::Request& req, httplib::Response& res) {
            std::string label = req.get_param_value("label");
            if (!authorized(req, req.get_param_value("token")) || !known(label)) {
                res.status = 403;
                return;
            }
            auto sub = std::make_shared<Subscriber>();
            sub->label = label;
            {
                std::lock_guard lock(sub_mu_);
                subscribers_.push_back(sub);
            }
            res.set_header("Cache-Control", "no-store");
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, sub](size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(sub_mu_);
                    if (!sub->greeted) {
                        sub->greeted = true;
                        lock.unlock();
                        std::string hello = ": open\n\n";
                        return sink.write(hello.data(), hello.size());
                    }
                    sub_cv_.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return !sub->pending.empty() || stopping_; });
                    if (stopping_) return false;
                    std::deque<std::string> frames;
                    frames.swap(sub->pending);
                    lock.unlock();
                    if (frames.empty()) frames.push_back(": ping\n\n");
                    for (const auto& f : frames)
                        if (!sink.write(f.data(), f.size())) return false;
                    return true;
                },
                [this, sub](bool) {
                    std::lock_guard lock(sub_mu_);
                    subscribers_.remove(sub);
                });
        });

        // Test controls: what a browser test needs to see or cause that a page cannot.
        server_.Get("/__fm/test/windows",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        if (!authorized(req, req.get_param_value("token"))) {
                            res.status = 403;
                            return;
                        }
                        res.set_content(windows_json().dump(), "application/json");
                    });
        server_.Post(
            "/__fm/test/emit", [this](const httplib::Request& req, httplib::Response& res) {
                // Parsed keeping member order, as a payload built natively would be sent.
                Json body = Json::parse(req.body, nullptr, false);
                if (!authorized(req, req.get_header_value("X-Fm-Token")) || !body.is_object() ||
                    !body.contains("event") || !body["event"].is_string()) {
                    res.status = 403;
                    return;
                }
                Json payload = body.value("payload", Json(nullptr));
                std::string event = body["event"];
                if (body.contains("label") && body["label"].is_string())
                    emit_to(body["label"].get<std::string>(), event, payload);
                else
                    emit_all(event, payload);
                res.set_content("null", "application/json");
            });
        server_.Post(
            "/__fm/test/window-event", [this](const httplib::Request& req, httplib::Response& res) {
                json body = json::parse(req.body, nullptr, false);
                if (!authorized(req, req.get_header_value("X-Fm-Token")) || !body.is_object() ||
                    !known(body.value("label", std::string()))) {
                    res.status = 403;
                    return;
                }
                static const std::map<std::string, WindowEventKind> kinds = {
                    {"close-requested", WindowEventKind::CloseRequested},
                    {"moved", WindowEventKind::Moved},
                    {"resized", WindowEventKind::Resized},
                    {"focus-gained", WindowEventKind::FocusGained},
                    {"focus-lost", WindowEventKind::FocusLost}};
                auto kind = kinds.find(body.value("kind", std::string()));
                if (kind == kinds.end()) {
                    res.status = 400;
                    return;
                }
                post_window_event(
                    WindowEvent{.label = body["label"],
                                .kind = kind->second,
                                .position = {body.value("x", 0), body.value("y", 0)},
                                .size = {body.value("width", 0), body.value("height", 0)}});
                res.set_content("null", "application/json");
            });

        // A click on the notification-area icon, as a panel reports it.
        server_.Post("/__fm/test/tray", [this](const httplib::Request& req, httplib::Response& res) {
            json body = json::parse(req.body, nullptr, false);
            if (!authorized(req, req.get_header_value("X-Fm-Token")) || !body.is_object()) {
                res.status = 403;
                return;
            }
            static const std::map<std::string, TrayEventKind> kinds = {
                {"click", TrayEventKind::Click},      {"double-click", TrayEventKind::DoubleClick},
                {"enter", TrayEventKind::Enter},      {"move", TrayEventKind::Move},
                {"leave", TrayEventKind::Leave}};
            static const std::map<std::string, TrayButton> buttons = {
                {"left", TrayButton::Left}, {"right", TrayButton::Right},
                {"middle", TrayButton::Middle}};
            auto kind = kinds.find(body.value("kind", std::string("click")));
            auto button = buttons.find(body.value("button", std::string("left")));
            if (kind == kinds.end() || button == buttons.end()) {
                res.status = 400;
                return;
            }
            TrayEvent e{kind->second, button->second,
                        body.value("state", std::string("up")) == "down" ? TrayButtonState::Down
                                                                         : TrayButtonState::Up,
                        body.value("x", 0.0), body.value("y", 0.0)};
            post_to_main([this, e] {
                std::function<void(const TrayEvent&)> handler;
                {
                    std::lock_guard lock(mu_);
                    handler = tray_handler_;
                }
                if (handler) handler(e);
            });
            res.set_content("null", "application/json");
        });

        server_.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
            AssetAnswer a = asset_lookup(req.path);
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::string(a.bytes), std::string(a.content_type));
        });
    }

    bool start_server() {
        routes();
        // Every open page holds one event stream; leave room for many pages and calls.
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        int port = options_.port;
        if (port == 0)
            port = server_.bind_to_any_port("127.0.0.1");
        else if (!server_.bind_to_port("127.0.0.1", port))
            port = -1;
        if (port <= 0) return false;
        host_ = "127.0.0.1:" + std::to_string(port);
        server_thread_ = std::thread([this] { server_.listen_after_bind(); });
        json hello = {{"url", "http://" + host_}, {"token", token_}};
        std::printf("%s\n", hello.dump().c_str());
        std::fflush(stdout);
        return true;
    }

    void stop_server() {
        {
            std::lock_guard lock(sub_mu_);
            stopping_ = true;
            sub_cv_.notify_all();
        }
        server_.stop();
        if (server_thread_.joinable()) server_thread_.join();
    }

    HeadlessOptions options_;
    std::string token_;
    std::string host_;
    const AppConfig* config_ = nullptr;
    ShellHooks hooks_;

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::optional<int> exit_status_;
    std::map<std::string, WindowRecord, std::less<>> windows_;
    int drags_ = 0;
    std::optional<std::string> tray_id_;
    std::string tray_tooltip_;
    std::function<void(const TrayEvent&)> tray_handler_;

    std::mutex sub_mu_;
    std::condition_variable sub_cv_;
    std::list<std::shared_ptr<Subscriber>> subscribers_;
    bool stopping_ = false;

    httplib::Server server_;
    std::thread server_thread_;
};

}  // namespace

std::unique_ptr<Shell> headless_shell_create(HeadlessOptions options) {
    return std::make_unique<HeadlessShell>(options);
}

}  // namespace fennimar
