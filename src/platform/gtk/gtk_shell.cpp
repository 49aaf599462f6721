#include "platform/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/asset_lookup.h"
#include "platform/gtk/paint_probe.h"
#include "platform/gtk/tray_icon.h"
#include "platform/page_bridge.h"
#include "tray/icon_image.h"

namespace fennimar {
namespace {

using nlohmann::json;

constexpr const char* kScheme = "fennimar";
constexpr std::string_view kOrigin = "fennimar://app";

struct GtkWin {
    const WindowSpec* spec = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string page_uri;
    // The last button press in the view: a window move starts from it.
    guint press_button = 1;
    gint press_x = 0;
    gint press_y = 0;
    guint32 press_time = GDK_CURRENT_TIME;
    Point last_position{INT32_MIN, INT32_MIN};
    Size last_size;
};

// GTK counts in logical pixels; the rest of the program in physical ones.
Point physical_position(GtkWindow* window) {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return Point{x * s, y * s};
}
Size physical_size(GtkWindow* window) {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return Size{w * s, h * s};
}

class GtkShell;

struct MessageCtx {
    GtkShell* shell;
    GtkWin* win;
};

class GtkShell final : public Shell {
  public:
    int run(const AppConfig& config, ShellHooks hooks) override;
    void request_exit(int status) override;
    void post_to_main(std::function<void()> fn) override;

    void emit_all(std::string_view event, const Json& payload) override {
        on_main([this, script = dispatch_script(event, payload)] {
            for (auto& [label, w] : windows_) evaluate(*w, script);
        });
    }
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
        on_main([this, label = std::string(label), script = dispatch_script(event, payload)] {
            if (GtkWin* w = find(label)) evaluate(*w, script);
        });
    }

    bool show(std::string_view l) override {
        return act(l, [](GtkWin& w) {
            gtk_widget_show(GTK_WIDGET(w.window));
            gtk_window_deiconify(w.window);
        });
    }
    bool hide(std::string_view l) override {
        return act(l, [](GtkWin& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
    }
    bool focus(std::string_view l) override {
        return act(l, [](GtkWin& w) { gtk_window_present(w.window); });
    }
    bool minimize(std::string_view l) override {
        return act(l, [](GtkWin& w) { gtk_window_iconify(w.window); });
    }
    bool unminimize(std::string_view l) override {
        return act(l, [](GtkWin& w) { gtk_window_deiconify(w.window); });
    }
    bool maximize(std::string_view l) override {
        return act(l, [](GtkWin& w) {
            if (w.spec->resizable) gtk_window_maximize(w.window);
        });
    }
    bool unmaximize(std::string_view l) override {
        return act(l, [](GtkWin& w) { gtk_window_unmaximize(w.window); });
    }
    bool toggle_maximize(std::string_view l) override {
        return act(l, [](GtkWin& w) {
            if (!w.spec->resizable) return;
            if (gtk_window_is_maximized(w.window))
                gtk_window_unmaximize(w.window);
            else
                gtk_window_maximize(w.window);
        });
    }
    bool request_close(std::string_view l) override {
        return act(l, [](GtkWin& w) { gtk_window_close(w.window); });
    }
    bool start_dragging(std::string_view l) override {
        return act(l, [](GtkWin& w) {
            gtk_window_begin_move_drag(w.window, static_cast<gint>(w.press_button), w.press_x,
                                       w.press_y, w.press_time);
        });
    }
    bool set_size(std::string_view l, Size s) override {
        return act(l, [s](GtkWin& w) {
            // A window that is not resizable takes its size from its content.
            // GTK never shrinks a non-resizable window below the web view's natural size, so
            // the program's own resize lifts that; the user still has no frame to resize by.
            if (!w.spec->resizable) {
                gtk_widget_set_size_request(GTK_WIDGET(w.view), s.width, s.height);
                gtk_window_set_resizable(w.window, TRUE);
            }
            gtk_window_resize(w.window, s.width, s.height);
        });
    }
    bool set_position(std::string_view l, Point p) override {
        return act(l, [p](GtkWin& w) {
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
            gtk_window_move(w.window, p.x / scale, p.y / scale);
        });
    }
    bool set_always_on_top(std::string_view l, bool on) override {
        return act(l, [on](GtkWin& w) { gtk_window_set_keep_above(w.window, on); });
    }
    bool set_click_through(std::string_view l, bool on) override {
        return act(l, [on](GtkWin& w) {
            GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window));
            if (!gw) return;
            if (on) {
                cairo_region_t* empty = cairo_region_create();
                gdk_window_input_shape_combine_region(gw, empty, 0, 0);
                cairo_region_destroy(empty);
            } else {
                gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
            }
        });
    }

    std::optional<bool> is_visible(std::string_view l) override {
        return ask<bool>(
            l, [](GtkWin& w) { return bool(gtk_widget_get_visible(GTK_WIDGET(w.window))); });
    }
    std::optional<bool> is_maximized(std::string_view l) override {
        return ask<bool>(l, [](GtkWin& w) { return bool(gtk_window_is_maximized(w.window)); });
    }
    std::optional<Point> outer_position(std::string_view l) override {
        return ask<Point>(l, [](GtkWin& w) { return physical_position(w.window); });
    }
    std::optional<Size> outer_size(std::string_view l) override {
        return ask<Size>(l, [](GtkWin& w) {
            int s = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
            GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window));
            if (gw) {
                GdkRectangle r;
                gdk_window_get_frame_extents(gw, &r);
                return Size{r.width * s, r.height * s};
            }
            return physical_size(w.window);
        });
    }
    std::optional<Size> inner_size(std::string_view l) override {
        return ask<Size>(l, [](GtkWin& w) { return physical_size(w.window); });
    }
    std::optional<double> scale_factor(std::string_view l) override {
        return ask<double>(
            l, [](GtkWin& w) { return double(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))); });
    }
    std::optional<Point> cursor_position() override {
        return on_main_sync<std::optional<Point>>([]() -> std::optional<Point> {
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return std::nullopt;
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            if (!pointer) return std::nullopt;
            int x = 0, y = 0;
            GdkScreen* screen = nullptr;
            gdk_device_get_position(pointer, &screen, &x, &y);
            GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
            int s = m ? gdk_monitor_get_scale_factor(m) : 1;
            return Point{x * s, y * s};
        });
    }
    std::vector<MonitorInfo> monitors() override {
        return on_main_sync<std::vector<MonitorInfo>>([] {
            std::vector<MonitorInfo> out;
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return out;
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                GdkMonitor* m = gdk_display_get_monitor(display, i);
                int s = gdk_monitor_get_scale_factor(m);
                GdkRectangle g, wa;
                gdk_monitor_get_geometry(m, &g);
                gdk_monitor_get_workarea(m, &wa);
                const char* model = gdk_monitor_get_model(m);
                out.push_back(
                    MonitorInfo{.name = model ? model : "",
                                .bounds = {g.x * s, g.y * s, g.width * s, g.height * s},
                                .work_area = {wa.x * s, wa.y * s, wa.width * s, wa.height * s},
                                .scale = double(s)});
            }
            return out;
        });
    }

    Result<void> tray_create(std::string_view id, const TrayIconImage& image,
                             std::string_view tooltip,
                             std::function<void(const TrayEvent&)> on_event) override {
        return on_main_sync<Result<void>>([&]() -> Result<void> {
            tray_ = std::make_unique<TrayIcon>(std::string(id), std::string(config_->product_name),
                                               image, std::string(tooltip), std::move(on_event));
            std::lock_guard lock(tray_mu_);
            tray_id_ = std::string(id);
            return {};
        });
    }
    bool tray_set_tooltip(std::string_view id, std::string text) override {
        {
            std::lock_guard lock(tray_mu_);
            if (tray_id_ != id) return false;
        }
        on_main([this, text = std::move(text)] {
            if (tray_) tray_->set_tooltip(text);
        });
        return true;
    }

    // Signal handlers (main thread).
    void window_event(const WindowEvent& event) { window_event_dispatch(*this, hooks_, event); }
    void page_message(GtkWin& w, JSCValue* message, WebKitScriptMessageReply* reply);
    void ready();
    void load_hidden_pages();
    void serve(WebKitURISchemeRequest* request);

  private:
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

    void on_main(std::function<void()> fn) {
        if (on_main_thread())
            fn();
        else
            post_to_main(std::move(fn));
    }

    template <class R, class F>
    R on_main_sync(F&& f) {
        if (on_main_thread()) return f();
        auto done = std::make_shared<std::promise<R>>();
        auto future = done->get_future();
        post_to_main([done, f = std::forward<F>(f)]() mutable { done->set_value(f()); });
        return future.get();
    }

    GtkWin* find(std::string_view label) {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }

    // From another thread the operation is queued and reported as done.
    template <class F>
    bool act(std::string_view label, F&& f) {
        if (!on_main_thread()) {
            if (windows_.find(label) == windows_.end()) return false;
            post_to_main([this, label = std::string(label), f = std::forward<F>(f)]() mutable {
                if (GtkWin* w = find(label)) f(*w);
            });
            return true;
        }
        GtkWin* w = find(label);
        if (!w) return false;
        f(*w);
        return true;
    }

    template <class T, class F>
    std::optional<T> ask(std::string_view label, F&& f) {
        return on_main_sync<std::optional<T>>(
            [this, label = std::string(label), f = std::forward<F>(f)]() -> std::optional<T> {
                GtkWin* w = find(label);
                if (!w) return std::nullopt;
                return f(*w);
            });
    }

    static std::string dispatch_script(std::string_view event, const Json& payload) {
        return "window.__fmDispatch&&window.__fmDispatch(" + json_for_script(Json(event)) + "," +
               json_for_script(payload) + ");";
    }
    static void evaluate(GtkWin& w, const std::string& script) {
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    void create_window(const WindowSpec& spec);

    const AppConfig* config_ = nullptr;
    ShellHooks hooks_;
    std::thread::id main_thread_;
    // Written once before the loop runs; the windows live until the process ends.
    std::map<std::string, std::unique_ptr<GtkWin>, std::less<>> windows_;
    std::vector<std::unique_ptr<MessageCtx>> message_ctx_;
    WebKitWebView* first_view_ = nullptr;
    WebKitWebView* first_load_ = nullptr;
    std::vector<GtkWin*> deferred_;
    int exit_status_ = 0;
    std::unique_ptr<TrayIcon> tray_;
    std::mutex tray_mu_;
    std::optional<std::string> tray_id_;
};

// --- signal trampolines ---

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    WindowEvent e;
    e.label = std::string(ctx->win->spec->label);
    e.kind = WindowEventKind::CloseRequested;
    ctx->shell->window_event(e);
    return TRUE;  // windows are never destroyed: the policy hides them or ends the program
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    GtkWin& w = *ctx->win;
    Point p = physical_position(w.window);
    Size sz = physical_size(w.window);
    if (p.x != w.last_position.x || p.y != w.last_position.y) {
        w.last_position = p;
        WindowEvent e;
        e.label = std::string(w.spec->label);
        e.kind = WindowEventKind::Moved;
        e.position = p;
        ctx->shell->window_event(e);
    }
    if (sz.width != w.last_size.width || sz.height != w.last_size.height) {
        w.last_size = sz;
        WindowEvent e;
        e.label = std::string(w.spec->label);
        e.kind = WindowEventKind::Resized;
        e.size = sz;
        ctx->shell->emit_to(w.spec->label, kResizedEvent,
                            Json{{"width", sz.width}, {"height", sz.height}});
        ctx->shell->window_event(e);
    }
    return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    WindowEvent e;
    e.label = std::string(ctx->win->spec->label);
    e.kind = event->in ? WindowEventKind::FocusGained : WindowEventKind::FocusLost;
    ctx->shell->window_event(e);
    return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    GtkWin& w = *static_cast<MessageCtx*>(data)->win;
    w.press_button = event->button;
    w.press_x = static_cast<gint>(event->x_root);
    w.press_y = static_cast<gint>(event->y_root);
    w.press_time = event->time;
    return FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;
}

// A view stays on its own page: no navigation elsewhere, no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    GtkWin& w = *static_cast<MessageCtx*>(data)->win;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string_view uri = webkit_uri_request_get_uri(request);
    if (auto hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
    if (uri == w.page_uri) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->page_message(*ctx->win, message, reply);
    return TRUE;
}

gboolean on_hidden_load_timeout(gpointer data) {
    static_cast<GtkShell*>(data)->load_hidden_pages();
    return G_SOURCE_REMOVE;
}

// Every window shows the program's icon (the same drawing as the notification-area icon).
void set_default_icon() {
    static const TrayIconImage image = app_icon_image();
    if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) return;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                 image.height, image.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkShell*>(data)->serve(request);
}

// --- GtkShell ---

void GtkShell::serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetAnswer a = asset_lookup(path ? path : "");
    // The table is constant for the life of the process: no copy, no free.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        a.bytes.data(), static_cast<gssize>(a.bytes.size()), nullptr);
    std::string type(a.content_type);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(a.bytes.size()),
                                     type.c_str());
    g_object_unref(stream);
}

void GtkShell::page_message(GtkWin& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    // Only our own pages may call; a view never leaves its page, but check the caller anyway.
    const char* uri = webkit_web_view_get_uri(w.view);
    std::string_view caller = uri ? uri : "";
    JSCContext* js = jsc_value_get_context(message);
    if (!caller.starts_with(std::string(kOrigin) + "/") || !jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "refused");
        return;
    }
    char* text = jsc_value_to_string(message);
    std::string body = text != nullptr ? text : "";
    g_free(text);

    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
    };
    auto pending = std::make_shared<Pending>(Pending{reply, js});
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Reply answer = [this, pending, answered](bool ok, Json value) {
        if (answered->exchange(true)) return;
        on_main([pending, text = page_reply_text(ok, value)] {
            JSCValue* v = jsc_value_new_string(pending->js, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, v);
            g_object_unref(v);
            webkit_script_message_reply_unref(pending->reply);
            g_object_unref(pending->js);
        });
    };
    page_call_dispatch(*this, *config_, hooks_, w.spec->label, body, std::move(answer));
}

void GtkShell::create_window(const WindowSpec& spec) {
    auto w = std::make_unique<GtkWin>();
    w->spec = &spec;
    w->page_uri = std::string(kOrigin) + "/" + std::string(spec.page);
    auto* ctx =
        message_ctx_.emplace_back(std::make_unique<MessageCtx>(MessageCtx{this, w.get()})).get();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    std::string title(spec.title);
    gtk_window_set_title(w->window, title.c_str());
    gtk_window_set_default_size(w->window, spec.width, spec.height);
    gtk_window_set_resizable(w->window, spec.resizable);
    gtk_window_set_decorated(w->window, spec.decorations);
    gtk_window_set_keep_above(w->window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(w->window, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(w->window, spec.skip_taskbar);
    gtk_window_set_focus_on_map(w->window, spec.focus);
    if (spec.centered) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = spec.min_width;
        geometry.min_height = spec.min_height;
        gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (spec.transparent) {
        GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
        if (visual) gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string label_script = "window.__fmLabel=" + json_for_script(Json(spec.label)) + ";";
    WebKitUserScript* script =
        webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    g_signal_connect(ucm, "script-message-with-reply-received::fm", G_CALLBACK(on_script_message),
                     ctx);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "fm", nullptr);

    // Related views share the first view's web process.
    GtkWidget* view =
        first_view_ ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                              "user-content-manager", ucm, nullptr))
                    : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              webkit_web_context_get_default(),
                                              "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    w->view = WEBKIT_WEB_VIEW(view);
    if (!first_view_) first_view_ = w->view;
    if (spec.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
    }
    if (!spec.resizable) gtk_widget_set_size_request(view, spec.width, spec.height);
    gtk_drag_dest_unset(view);  // no file drops

    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ctx);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), ctx);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), ctx);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), ctx);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), ctx);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), ctx);

    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    if (spec.visible) {
        // The hidden pages share the one web process: they load once the visible page has
        // painted (or after a bound), so they do not hold back its first paint.
        if (!first_load_) {
            first_load_ = w->view;
            when_first_painted(
                w->view, [](void* self) { static_cast<GtkShell*>(self)->load_hidden_pages(); },
                this);
            g_timeout_add(1500, on_hidden_load_timeout, this);
        }
        webkit_web_view_load_uri(w->view, w->page_uri.c_str());
    } else {
        deferred_.push_back(w.get());
    }
    if (spec.visible) {
        gtk_widget_show(window);
        if (spec.focus) gtk_window_present(w->window);
    } else {
        gtk_widget_realize(window);  // exists (unmapped) so its page loads and placement works
    }
    windows_.emplace(std::string(spec.label), std::move(w));
}

void GtkShell::load_hidden_pages() {
    for (GtkWin* w : deferred_) webkit_web_view_load_uri(w->view, w->page_uri.c_str());
    deferred_.clear();
}

void GtkShell::ready() {
    for (const auto& spec : config_->windows) create_window(spec);
    if (!first_load_) load_hidden_pages();
    if (hooks_.setup) {
        if (auto r = hooks_.setup(*this); !r) {
            std::fputs(("启动失败: " + r.error() + "\n").c_str(), stderr);
            request_exit(101);
        }
    }
}

int GtkShell::run(const AppConfig& config, ShellHooks hooks) {
    config_ = &config;
    hooks_ = std::move(hooks);
    main_thread_ = std::this_thread::get_id();
    // Global window positions, keep-above, skip-taskbar and input shapes need X11.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("无法连接到图形界面 (X11)\n", stderr);
        return 101;
    }
    set_default_icon();
    WebKitWebContext* web = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web, kScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) {
            static_cast<GtkShell*>(self)->ready();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    return exit_status_;
}

void GtkShell::request_exit(int status) {
    post_to_main([this, status] {
        exit_status_ = status;
        gtk_main_quit();
    });
}

void GtkShell::post_to_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace

std::unique_ptr<Shell> gtk_shell_create() {
    return std::make_unique<GtkShell>();
}

}  // namespace fennimar
