/*
 * Runs the program's windows, web views and tray icon on GTK's main loop. run_impl starts the
 * loop, and ready then creates the windows in table order. GTK signals arrive in free functions
 * whose MessageCtx leads back to the shell and the window, while the _impl methods carry out what
 * the base class asks for. Pages load their files through a scheme of their own and call the
 * program through script messages. Window state has no lock, so work from another thread has to
 * come in through post.
 */
#include "platform/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/asset_lookup.h"
#include "platform/gtk/card_outline.h"
#include "platform/gtk/first_paint.h"
#ifdef FENNIMAR_PAGE_DRIVER
#include "platform/gtk/page_driver.h"
#endif
#include "platform/gtk/paint_probe.h"
#include "platform/gtk/render_mode.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/window_frame.h"
#include "platform/gtk/x11_shape.h"
#include "platform/page_bridge.h"
#include "platform/shell_base.h"
#include "platform/wanted_geometry.h"
#include "tray/icon_image.h"

namespace fennimar {
namespace {


// Registered with WebKit in run_impl, while page addresses and the caller check are built from
// kOrigin; the two constants must name the same scheme.
constexpr const char* kScheme = "fennimar";
constexpr std::string_view kOrigin = "fennimar://app";

struct MessageCtx;

// The state of one window of the table. Signal handlers reach it by its address, so it sits on the
// heap behind a unique_ptr and does not move when the owner of that pointer does.
struct GtkWin {
    const WindowSpec* spec = nullptr;
    MessageCtx* ctx = nullptr;  // what its signal handlers get
    // Transparent as the table asks, where both WebKit and the screen can draw it so. Where
    // WebKit can, the window has an alpha channel for as long as it lives, and it is transparent
    // while the screen has a compositing manager; without one it shows black wherever it is
    // transparent. Where it is not transparent, it is opaque in its card's colour (see
    // adopt_card_background) and cut to its card's outline.
    bool can_blend = false;
    // First set in create_window, then changed by follow_screen as the compositing manager comes
    // and goes; can_blend stays as it was at creation.
    bool transparent = false;
    // What the page last reported of its card (see card_outline.h), and the area the program
    // asked for instead (set_visible_area).
    std::vector<RoundedRect> outline;
    // While set, it takes the place of outline in reshape; without it the window goes back to its
    // card.
    std::optional<RoundedRect> area;
    // Tells reshape whether there is a shape to take away when the window turns transparent.
    bool cut = false;  // the X window carries a shape of ours
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string page_uri;
    // The last button press in the view: a window move starts from it.
    guint press_button = 1;
    // Root coordinates in logical pixels, as a GTK move grab takes them; primary below is in
    // physical pixels instead.
    gint press_x = 0;
    gint press_y = 0;
    guint32 press_time = GDK_CURRENT_TIME;
    // The last primary press (and its release) in physical pixels: a drag the page asks for
    // after the fact still starts where the button went down.
    std::optional<PointerPress> primary;
    // An opaque window is mapped only once its page has painted: until then its view paints
    // offscreen (staging), and a show asked for meanwhile waits in want_visible.
    GtkWidget* staging = nullptr;
    // True from the start for a transparent window; for an opaque one it turns true in
    // page_background_adopted.
    bool painted = false;
    bool want_visible = false;
    // The place and size the program asked for, and whether the X server has the window
    // mapped (map-event seen, no unmap since).
    WantedGeometry geometry{false};
};

// GTK counts in logical pixels; the rest of the program in physical ones.
Point physical_position(GtkWindow* window) {
    // The scale factor is a whole number, so the product is exact: at factor 2 a window at 100, 50
    // answers 200, 100.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return Point{x * s, y * s};
}
// This is the inner size: the window manager's frame is not counted. window_state_impl asks GDK
// for the outer one.
Size physical_size(GtkWindow* window) {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return Size{w * s, h * s};
}

class GtkShell;

// The shell keeps these for as long as it lives, because GTK holds the bare address as its signal
// data.
struct MessageCtx {
    GtkShell* shell;
    GtkWin* win;
};

// GTK and WebKit objects are touched on the main thread. post, and request_exit through it, only
// add an idle source, which GLib allows from other threads.
class GtkShell final : public ShellBase {
  public:
    void request_exit(int status) override;
    void post(std::move_only_function<void()> fn) override;

    // Signal handlers (main thread).
    void on_window_event(const WindowEvent& event) { window_event(event); }
    // The page's bridge says so once its modules have run: the load's own end is too early.
    void page_ready(GtkWin& w) { ShellBase::page_ready(w.spec->label); }
    void page_loading(GtkWin& w) { ShellBase::page_loading(w.spec->label); }
    // Lets the window's geometry judge what GTK now reports: Ignore drops it, Reapply puts the
    // program's own wish back, and Report passes it on to the base class. Place and size are
    // physical here, and the time comes from the same monotonic clock that mapped uses, so the
    // geometry can compare the two.
    void configured(GtkWin& w) {
        const Point p = physical_position(w.window);
        const Size z = physical_size(w.window);
        switch (w.geometry.configured(p, PhysicalSize{z}, g_get_monotonic_time())) {
            case ConfigureVerdict::Ignore: return;
            case ConfigureVerdict::Reapply:
                apply(w, w.geometry.wish());
                snapshot_refresh(*w.spec);
                return;
            case ConfigureVerdict::Report: window_configured(*w.spec, p, z); return;
        }
    }
    // Tells the geometry that the window was mapped or unmapped. If that brings back a wish, it is
    // applied and the window is judged at once, without waiting for the next configure event.
    void mapped(GtkWin& w, bool on) {
        const auto wish = w.geometry.mapped(on, g_get_monotonic_time());
        snapshot_refresh(*w.spec);
        if (!wish) return;
        apply(w, *wish);
        configured(w);
    }
    // Keeps a press for two ways of moving the window: the raw values for a move grab and, for the
    // primary button, the physical point for start_dragging_impl. A new primary press starts
    // without a release, so it is not paired with the end of an earlier click.
    void pressed(GtkWin& w, GdkEventButton* event) {
        w.press_button = event->button;
        w.press_x = static_cast<gint>(event->x_root);
        w.press_y = static_cast<gint>(event->y_root);
        w.press_time = event->time;
        if (event->button == GDK_BUTTON_PRIMARY)
            w.primary = PointerPress{root_point(w, event->x_root, event->y_root), std::nullopt};
    }
    // Only the first release after a primary press counts, and one without a press is dropped. A
    // set released_at is how start_dragging_impl knows that the button is already up.
    void released(GtkWin& w, GdkEventButton* event) {
        if (event->button == GDK_BUTTON_PRIMARY && w.primary && !w.primary->released_at)
            w.primary->released_at = root_point(w, event->x_root, event->y_root);
    }
    void page_message(GtkWin& w, JSCValue* message, WebKitScriptMessageReply* reply);
    // An empty report leaves no rectangles, so an opaque small window without an area of its own
    // then shows nothing.
    void outline_reported(GtkWin& w, JSCValue* message) {
        char* text = jsc_value_to_string(message);
        w.outline = card_outline_parse(text ? text : "");
        g_free(text);
        reshape(w);
    }
    // The screen's compositing manager came or went.
    void composited_changed() {
        // wins_ has its full length before the first window is created, so a slot can still be
        // null.
        for (const auto& w : wins_)
            if (w && w->spec->transparent) follow_screen(*w);
    }
    void ready();
    void load_hidden_pages();
    void first_painted(GtkWin& w);
    void page_background_adopted(GtkWin& w);
    void serve(WebKitURISchemeRequest* request);

  private:
    int run_impl() override;

    // Before the first paint a call only records the latest wish, and page_background_adopted
    // repeats it later. The answer is true in that case too, although nothing has been shown yet.
    bool set_visible_impl(const WindowSpec& s, bool on) override {
        GtkWin& w = win(s);
        if (!w.painted) {
            w.want_visible = on;
            return true;
        }
        // Only the first show of an opaque window passes here. The view moves in before the window
        // is mapped, so it opens with a painted page.
        if (on && w.staging) {
            unstage(w.staging, w.window, GTK_WIDGET(w.view));
            w.staging = nullptr;
        }
        if (on) {
            // The page's theme may have changed since it was last shown.
            if (s.transparent && !w.transparent) adopt_card_background(w.window, w.view);
            // The cut comes before the show; the other way round, the full rectangle could appear
            // for a moment.
            reshape(w);
            gtk_widget_show(GTK_WIDGET(w.window));
            // Showing a widget does not restore a minimised window, so that is asked for
            // separately.
            gtk_window_deiconify(w.window);
        } else {
            gtk_widget_hide(GTK_WIDGET(w.window));
        }
        return true;
    }
    bool focus_impl(const WindowSpec& s) override {
        if (!win(s).painted) return true;  // it takes the focus when it is shown
        gtk_window_present(win(s).window);
        return true;
    }
    bool set_minimized_impl(const WindowSpec& s, bool on) override {
        if (on)
            gtk_window_iconify(win(s).window);
        else
            gtk_window_deiconify(win(s).window);
        return true;
    }
    bool set_maximized_impl(const WindowSpec& s, bool on) override {
        if (on)
            gtk_window_maximize(win(s).window);
        else
            gtk_window_unmaximize(win(s).window);
        return true;
    }
    bool start_dragging_impl(const WindowSpec& s) override {
        GtkWin& w = win(s);
        // On a busy machine the page's call can come after the button is already up, and a
        // move grab started then has no button to follow. The press and release seen here say
        // where the user moved it.
        if (w.primary && w.primary->released_at && !gtk_window_is_maximized(w.window)) {
            const Point from = w.primary->at;
            const Point to = *w.primary->released_at;
            const Point p = physical_position(w.window);
            // A press at 500, 300 and a release at 540, 280 move a window from 100, 100 to 140,
            // 80. The geometry is not told, so the place the user dragged it to does not count as
            // one the program asked for.
            move_now(w, Point{p.x + to.x - from.x, p.y + to.y - from.y});
            return true;
        }
        // The window manager takes over from here and follows the pointer. It needs the button,
        // root point and time of the press that began the drag. A maximized window comes here as
        // well, even after the release.
        gtk_window_begin_move_drag(w.window, static_cast<gint>(w.press_button), w.press_x,
                                   w.press_y, w.press_time);
        return true;
    }
    // The size arrives in logical pixels. The geometry gets it in physical ones, the unit of later
    // configure reports, and GTK gets it as it came: 400 by 300 at factor 2 is recorded as 800 by
    // 600.
    bool set_size_impl(const WindowSpec& s, LogicalSize size) override {
        GtkWin& w = win(s);
        const int k = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        w.geometry.want_size(PhysicalSize{size.width * k, size.height * k});
        // A window that is not resizable takes its size from its content.
        // GTK never shrinks a non-resizable window below the web view's natural size, so
        // the program's own resize lifts that; the user still has no frame to resize by.
        if (!s.resizable) {
            // A size request is a lower bound, so the one left from creation would keep the window
            // from shrinking; the new size replaces it before the resize.
            gtk_widget_set_size_request(GTK_WIDGET(w.view), size.width, size.height);
            gtk_window_set_resizable(w.window, TRUE);
        }
        gtk_window_resize(w.window, size.width, size.height);
        return true;
    }
    bool set_position_impl(const WindowSpec& s, Point p) override {
        GtkWin& w = win(s);
        // Recorded before the move, so that the configure event the move causes is judged against
        // the new place.
        w.geometry.want_position(p);
        move_now(w, p);
        return true;
    }
    // Carries out a wish the geometry already holds, so nothing is recorded again here. A wish
    // with neither size nor position does nothing.
    static void apply(GtkWin& w, const GeometryWish& wish) {
        if (wish.size && wish.position) {
            move_resize_now(w, *wish.size, *wish.position);
        } else if (wish.position) {
            move_now(w, *wish.position);
        } else if (wish.size) {
            // A wish is in physical pixels, while GTK resizes in logical ones.
            const int k = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
            gtk_window_resize(w.window, wish.size->width / k, wish.size->height / k);
        }
    }
    // Event coordinates are logical and may have a fraction. They are scaled before the fraction
    // is cut, so 100.5 at factor 2 gives 201 and not 200.
    static Point root_point(GtkWin& w, double x, double y) {
        const int k = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        return Point{static_cast<int>(x * k), static_cast<int>(y * k)};
    }
    // The division drops any remainder: at factor 2, a wish for 101 goes to GTK as 50, which reads
    // back as 100.
    static void move_now(GtkWin& w, Point p) {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        gtk_window_move(w.window, p.x / scale, p.y / scale);
    }
    bool move_resize_impl(const WindowSpec& s, PhysicalSize size, Point p) override {
        GtkWin& w = win(s);
        w.geometry.want(size, p);
        move_resize_now(w, size, p);
        return true;
    }
    static void move_resize_now(GtkWin& w, PhysicalSize size, Point p) {
        const int k = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        // As in set_size_impl, the old size request has to give way before a fixed-size window can
        // become smaller.
        if (!w.spec->resizable) {
            gtk_widget_set_size_request(GTK_WIDGET(w.view), size.width / k, size.height / k);
            gtk_window_set_resizable(w.window, TRUE);
        }
        // GTK keeps its own idea of the size: tell it too, so a later layout keeps ours.
        gtk_window_resize(w.window, size.width / k, size.height / k);
        gtk_window_move(w.window, p.x / k, p.y / k);
        // Once the window is realized, this sends place and size to the X server in a single
        // request. Before that there is no GdkWindow, and the values given to GTK above have to
        // do.
        if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window)))
            gdk_window_move_resize(gw, p.x / k, p.y / k, size.width / k, size.height / k);
    }
    bool set_always_on_top_impl(const WindowSpec& s, bool on) override {
        gtk_window_set_keep_above(win(s).window, on);
        return true;
    }
    bool set_click_through_impl(const WindowSpec& s, bool on) override {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win(s).window));
        if (!gw) return true;
        if (on) {
            // An empty input region makes pointer events fall through to whatever lies below.
            // Null, used to switch this off, is not the same: it removes the region, so the whole
            // window takes input again.
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(gw, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
        }
        return true;
    }
    bool set_visible_area_impl(const WindowSpec& s, std::optional<RoundedRect> area) override {
        GtkWin& w = win(s);
        w.area = area;
        reshape(w);
        return true;
    }
    static bool screen_composites(GtkWin& w) {
        return gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(w.window)));
    }
    // The view's background is touched only when the state flips: clear when blending starts, the
    // card's colour when it ends. The shape is brought up to date in either case.
    static void follow_screen(GtkWin& w) {
        const bool blend = w.can_blend && screen_composites(w);
        if (blend != w.transparent) {
            w.transparent = blend;
            if (blend) {
                GdkRGBA clear{0, 0, 0, 0};
                webkit_web_view_set_background_color(w.view, &clear);
            } else {
                adopt_card_background(w.window, w.view);
            }
        }
        reshape(w);
    }
    // Opaque, a small window shows only the area asked for or else its card; until its card is
    // drawn, nothing of it.
    static void reshape(GtkWin& w) {
        // A window the table does not want transparent is never cut.
        if (!w.spec->transparent) return;
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window));
        // Not realized yet; create_window calls again once it is.
        if (!gw) return;
        // Now the screen blends the margin, and a shape left from before would still clip it.
        if (w.transparent) {
            if (w.cut) x11_shape_set(gw, std::nullopt);
            w.cut = false;
            return;
        }
        // One rectangle seen as a span of length 1, so the program's area and the page's outline
        // go through the same call without a copy. With neither, the span is empty and nothing of
        // the window shows.
        if (w.area)
            x11_shape_set(gw, std::span<const RoundedRect>(&*w.area, 1));
        else
            x11_shape_set(gw, std::span<const RoundedRect>(w.outline));
        w.cut = true;
    }

    std::optional<WindowState> window_state_impl(const WindowSpec& s) override {
        GtkWin& w = win(s);
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
        Size inner = physical_size(w.window);
        // Stands until the window is realized; only then is there a frame to measure, and the
        // outer size can exceed the inner one.
        Size outer = inner;
        if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window))) {
            GdkRectangle r;
            gdk_window_get_frame_extents(gw, &r);
            outer = Size{r.width * scale, r.height * scale};
        }
        return WindowState{.visible = bool(gtk_widget_get_visible(GTK_WIDGET(w.window))),
                           .maximized = bool(gtk_window_is_maximized(w.window)),
                           .outer_position = physical_position(w.window),
                           .outer_size = outer,
                           .inner_size = inner,
                           .scale = double(scale)};
    }
    std::optional<PointerPress> last_press_impl(const WindowSpec& s) override {
        return win(s).primary;
    }
    std::optional<Point> cursor_position_impl() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!pointer) return std::nullopt;
        int x = 0, y = 0;
        GdkScreen* screen = nullptr;
        gdk_device_get_position(pointer, &screen, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        // The pointer may be away from the program's windows, so the factor of the monitor under
        // it counts, or 1 where there is none.
        int s = m ? gdk_monitor_get_scale_factor(m) : 1;
        return Point{x * s, y * s};
    }
    std::vector<MonitorInfo> monitors_impl() override {
        std::vector<MonitorInfo> out;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return out;
        // Origins are scaled along with sizes: a monitor that starts at x 1920 with factor 2 is
        // reported as starting at 3840.
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            int s = gdk_monitor_get_scale_factor(m);
            GdkRectangle g, wa;
            gdk_monitor_get_geometry(m, &g);
            gdk_monitor_get_workarea(m, &wa);
            const char* model = gdk_monitor_get_model(m);
            // The model can be null, which a string cannot be built from.
            out.push_back(MonitorInfo{.name = model ? model : "",
                                      .bounds = {g.x * s, g.y * s, g.width * s, g.height * s},
                                      .work_area = {wa.x * s, wa.y * s, wa.width * s, wa.height * s},
                                      .scale = double(s),
                                      .primary = m == gdk_display_get_primary_monitor(display)});
        }
        return out;
    }

    void deliver_impl(const WindowSpec& to, std::string_view event, const Json& payload) override {
        // The guard makes the script do nothing in a page that has not defined __fmDispatch yet,
        // so an event sent that early is dropped. Name and payload are written as JSON for a
        // script, which keeps quotes inside them from ending the call.
        std::string script = "window.__fmDispatch&&window.__fmDispatch(" +
                             json_for_script(Json(event)) + "," + json_for_script(payload) + ");";
        webkit_web_view_evaluate_javascript(win(to).view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    Result<void> tray_create_impl(std::string_view id, const TrayIconImage& image,
                                  std::string_view tooltip,
                                  std::function<void(const TrayEvent&)> on_event) override {
        // When an icon exists already, the new one is built first and the old one destroyed after
        // it.
        tray_ = std::make_unique<TrayIcon>(std::string(id), std::string(config().product_name),
                                           image, std::string(tooltip), std::move(on_event));
        return {};
    }
    void tray_set_tooltip_impl(std::string text) override {
        if (tray_) tray_->set_tooltip(text);
    }

    // The window must have been created: before create_window stores it, its slot is null.
    GtkWin& win(const WindowSpec& spec) { return *wins_[table_index(spec)]; }

    void create_window(const WindowSpec& spec);

    // By table position; filled on the main thread as the loop creates the windows, which
    // then live until the process ends.
    std::vector<std::unique_ptr<GtkWin>> wins_;
    std::vector<std::unique_ptr<MessageCtx>> message_ctx_;
    // The first view created, visible or not; later views are tied to its web process.
    WebKitWebView* first_view_ = nullptr;
    // The view of the first window that is visible at the start; null after all windows are
    // created means that there is none.
    WebKitWebView* first_load_ = nullptr;
    // Windows hidden at the start whose pages have not been loaded yet. The pointers are borrowed
    // from wins_.
    std::vector<GtkWin*> deferred_;
    // Written on the main thread by the step request_exit posts, and read by run_impl once the
    // loop has ended.
    int exit_status_ = 0;
    std::unique_ptr<TrayIcon> tray_;
};

// --- signal trampolines ---

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->on_window_event(WindowEvent{.label = std::string(ctx->win->spec->label),
                                            .kind = WindowEventKind::CloseRequested});
    return TRUE;  // windows are never destroyed: the policy hides them or ends the program
}

void on_page_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->page_ready(*ctx->win);
}

void on_outline(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->outline_reported(*ctx->win, webkit_javascript_result_get_js_value(message));
}

void on_composited_changed(GdkScreen*, gpointer data) {
    static_cast<GtkShell*>(data)->composited_changed();
}

// A new document has no listeners until it says so again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->page_loading(*ctx->win);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->configured(*ctx->win);
    // FALSE lets GTK go on to its own handling of the event, which keeps its record of the
    // window's size up to date.
    return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->mapped(*ctx->win, true);
    return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->mapped(*ctx->win, false);
    return FALSE;
}

// Connected to both focus-in and focus-out; event->in tells them apart.
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->on_window_event(
        WindowEvent{.label = std::string(ctx->win->spec->label),
                    .kind = event->in ? WindowEventKind::FocusGained : WindowEventKind::FocusLost});
    return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->pressed(*ctx->win, event);
    // FALSE passes the press on to WebKit; with TRUE the page would get no clicks.
    return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->released(*ctx->win, event);
    return FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    // TRUE stops WebKit from opening its own menu.
    return TRUE;
}

// A view stays on its own page: no navigation elsewhere, no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    GtkWin& w = *static_cast<MessageCtx*>(data)->win;
    // Responses are left to WebKit's default; the check below is for navigations.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string_view uri = webkit_uri_request_get_uri(request);
    // A jump within the page differs only after the hash, so a.html#top counts as a.html. A query
    // string is not cut: a.html?x is another page and is refused.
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
    // The answer may come after this returns, because page_message keeps its own reference to the
    // reply.
    return TRUE;
}

void on_first_paint(void* data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->first_painted(*ctx->win);
}
void on_background_adopted(void* data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    ctx->shell->page_background_adopted(*ctx->win);
}

gboolean on_hidden_load_timeout(gpointer data) {
    static_cast<GtkShell*>(data)->load_hidden_pages();
    return G_SOURCE_REMOVE;
}

// Every window shows the program's icon (the same drawing as the notification-area icon).
void set_default_icon() {
    // The pixbuf uses these bytes without copying them, and GTK keeps it as the default icon, so
    // the image has to stay for the life of the process.
    static const TrayIconImage image = app_icon_image();
    // Four bytes per pixel and no padding between rows: 32 by 32 needs 4096 bytes. With fewer, the
    // pixbuf would read past the end, so a mismatch leaves the default icon unset.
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
    // WebKit wants a zero-terminated string, so the type is copied into one.
    std::string type(a.content_type);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(a.bytes.size()),
                                     type.c_str());
    // The request holds its own reference to the stream by now.
    g_object_unref(stream);
}

// Hands a page's text to page_call with a Reply that can be kept and called later. The page's
// promise stays open until that Reply runs.
void GtkShell::page_message(GtkWin& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    // Only our own pages may call; a view never leaves its page, but check the caller anyway.
    const char* uri = webkit_web_view_get_uri(w.view);
    std::string_view caller = uri ? uri : "";
    JSCContext* js = jsc_value_get_context(message);
    // The slash after the origin matters: without it, a longer host name that begins with the same
    // letters would pass too.
    if (!caller.starts_with(std::string(kOrigin) + "/") || !jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "refused");
        return;
    }
    // Read in place: the page door refuses a call past its bound before parsing it, and this
    // side keeps no second copy of what a page sent.
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(message), &g_free);
    const std::string_view body = text ? std::string_view(text.get()) : std::string_view();

    // These two references keep the reply and its script context alive after the handler returns.
    // They are given back only in the step that delivers the answer, so each accepted call needs
    // one.
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
    };
    auto pending = std::make_shared<Pending>(Pending{reply, js});
    // Copies of the Reply share this flag. The exchange lets just the first call through, even
    // when two threads answer at once, so the references are not given back twice.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Reply answer = [this, pending, answered](bool ok, Json value) {
        if (answered->exchange(true)) return;
        // The text is built right here, on the thread that answers; the script objects are used
        // only inside the step handed to on_main.
        on_main([pending, text = page_reply_text(ok, value)] {
            JSCValue* v = jsc_value_new_string(pending->js, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, v);
            g_object_unref(v);
            webkit_script_message_reply_unref(pending->reply);
            g_object_unref(pending->js);
        });
    };
    page_call(w.spec->label, body, std::move(answer));
}

// Builds one window and its view. The order matters: the visual is set before the window is
// realized, the page's handlers are connected before it loads, and the window is stored in wins_
// before window_opened and set_visible_impl look it up there.
void GtkShell::create_window(const WindowSpec& spec) {
    auto w = std::make_unique<GtkWin>();
    // Borrowed from the configuration's window table, which has to outlive the window.
    w->spec = &spec;
    w->geometry = WantedGeometry(spec.resizable);
    // All three must hold: the table asks for it, WebKit can draw it, and the screen offers a
    // visual with an alpha channel.
    w->can_blend = spec.transparent && renderer_composites() &&
                   gdk_screen_get_rgba_visual(gdk_screen_get_default()) != nullptr;
    w->page_uri = std::string(kOrigin) + "/" + std::string(spec.page);
    // The address is that of the heap object, so it stays valid when the vector grows for later
    // windows.
    auto* ctx =
        message_ctx_.emplace_back(std::make_unique<MessageCtx>(MessageCtx{this, w.get()})).get();
    w->ctx = ctx;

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
    frame_prepare(w->window, spec);
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = spec.min_width;
        geometry.min_height = spec.min_height;
        gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (w->can_blend) {
        // An X window's visual is fixed when it is created, so this has to come before the realize
        // below.
        gtk_widget_set_visual(window, gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)));
        // Keeps GTK from filling the window with the theme's background, which would hide the
        // desktop behind it.
        gtk_widget_set_app_paintable(window, TRUE);
        w->transparent = screen_composites(*w);
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // Runs before the page's own scripts, so they can read the label of their window from their
    // first line on.
    std::string label_script = "window.__fmLabel=" + json_for_script(Json(spec.label)) + ";";
    WebKitUserScript* script =
        webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    // The signal is connected before the handler is registered, so a message cannot arrive while
    // no one listens. The same order holds for the handlers below.
    g_signal_connect(ucm, "script-message-with-reply-received::fm", G_CALLBACK(on_script_message),
                     ctx);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "fm", nullptr);
    g_signal_connect(ucm, "script-message-received::fmready", G_CALLBACK(on_page_ready), ctx);
    webkit_user_content_manager_register_script_message_handler(ucm, "fmready");
    // Added even where the window can blend right now: if the compositing manager goes away later,
    // reshape needs the outline.
    if (spec.transparent) {
        WebKitUserScript* outline =
            webkit_user_script_new(kOutlineScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, outline);
        webkit_user_script_unref(outline);
        const std::string signal = std::string("script-message-received::") + kOutlineHandler;
        g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_outline), ctx);
        webkit_user_content_manager_register_script_message_handler(ucm, kOutlineHandler);
    }

    // Related views share the first view's web process.
    WebKitSettings* settings = view_settings_new();
    // A related view takes its web context from the first one, so only the first is given a
    // context.
    GtkWidget* view =
        first_view_ ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                              "settings", settings, "user-content-manager", ucm,
                                              nullptr))
                    : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              webkit_web_context_get_default(), "settings",
                                              settings, "user-content-manager", ucm, nullptr));
    // The view holds its own references to both from here on.
    g_object_unref(settings);
    g_object_unref(ucm);
    w->view = WEBKIT_WEB_VIEW(view);
    if (!first_view_) first_view_ = w->view;
    if (w->transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
    }
    // A fixed-size window takes its size from its content, so the view has to ask for it.
    if (!spec.resizable) gtk_widget_set_size_request(view, spec.width, spec.height);
    gtk_drag_dest_unset(view);  // no file drops

    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ctx);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), ctx);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), ctx);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), ctx);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), ctx);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), ctx);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), ctx);
    g_signal_connect(window, "unmap-event", G_CALLBACK(on_unmap), ctx);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), ctx);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), ctx);

    frame_attach_edges(w->window, view, spec);

    // Transparent windows show nothing before their page paints; an opaque one paints
    // offscreen first.
    gtk_widget_show(view);
    if (spec.transparent) {
        gtk_container_add(GTK_CONTAINER(window), view);
        w->painted = true;
    } else {
        // Staged at the window's own size, so the page is laid out as it will be shown.
        w->staging = stage_offscreen(view, spec.width, spec.height);
        // The paint leads to first_painted, then to the page's colour, then to
        // page_background_adopted; a show asked for before that waits.
        when_first_painted(w->view, on_first_paint, ctx);
    }
    // Open before it is shown: its first configure event already counts.
    GtkWin& opened = *w;
    // The move leaves w empty but not the object, which stays where it is, so opened remains
    // valid.
    wins_[table_index(spec)] = std::move(w);
    window_opened(spec);

    if (spec.visible) {
        // The hidden pages share the one web process: they load once the visible page has
        // painted (or after a bound), so they do not hold back its first paint.
        if (!first_load_) {
            first_load_ = opened.view;
            // Bounds the wait at 1.5 seconds, in case the visible page takes longer than that to
            // paint or never does.
            g_timeout_add(1500, on_hidden_load_timeout, this);
        }
        webkit_web_view_load_uri(opened.view, opened.page_uri.c_str());
    } else {
        deferred_.push_back(&opened);
    }
    gtk_widget_realize(window);  // exists (unmapped) so its page loads and placement works
    reshape(opened);
    // A transparent window appears now; for an opaque one this only sets want_visible.
    if (spec.visible) set_visible_impl(spec, true);
}

void GtkShell::first_painted(GtkWin& w) {
    // Releases the hidden pages before the colour is read, as they need not wait for that.
    if (w.view == first_load_) load_hidden_pages();
    adopt_page_background(w.window, w.view, on_background_adopted, w.ctx);
}

void GtkShell::page_background_adopted(GtkWin& w) {
    // From here on set_visible_impl acts instead of recording, so this must come before the call
    // below.
    w.painted = true;
    // A hide asked for in the meantime has cleared the wish, and the window stays unmapped.
    if (!w.want_visible) return;
    set_visible_impl(*w.spec, true);
    if (w.spec->focus) gtk_window_present(w.window);
    snapshot_refresh(*w.spec);
}

void GtkShell::load_hidden_pages() {
    for (GtkWin* w : deferred_) webkit_web_view_load_uri(w->view, w->page_uri.c_str());
    // Both the first paint and the timer can lead here; the emptied list makes the second call do
    // nothing, so no page loads twice.
    deferred_.clear();
}

// Runs once, from inside the main loop. The windows are created before run_setup, so that setup
// can already address them by their table entry.
void GtkShell::ready() {
    g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(on_composited_changed), this);
    for (const auto& spec : config().windows) create_window(spec);
    // With no visible window there is no first paint to wait for and no timer was started, so the
    // hidden pages load at once.
    if (!first_load_) load_hidden_pages();
#ifdef FENNIMAR_PAGE_DRIVER
    page_driver_start([this](std::string_view label) -> WebKitWebView* {
        for (const auto& w : wins_)
            if (w && w->spec->label == label) return w->view;
        return nullptr;
    });
#endif
    if (auto r = run_setup(); !r) {
        std::fputs(("启动失败: " + r.error() + "\n").c_str(), stderr);
        // The loop is already running, so the failure leaves through it: the posted step stores
        // 101 and quits, and run_impl still calls run_stopping.
        request_exit(101);
    }
}

int GtkShell::run_impl() {
    // Full length from the start, because create_window stores by table position and does not
    // append.
    wins_.resize(config().windows.size());
    // Global window positions, keep-above, skip-taskbar and input shapes need X11.
    g_setenv("GDK_BACKEND", "x11", TRUE);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("无法连接到图形界面 (X11)\n", stderr);
        return 101;
    }
    set_default_icon();
    WebKitWebContext* web = webkit_web_context_get_default();
    // Has to be in place before the first page is loaded from it.
    webkit_web_context_register_uri_scheme(web, kScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Pages of a secure scheme may use web features that are kept for secure origins; the next
    // call lets requests to the scheme take part in cross-origin checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    // High priority puts ready ahead of work that post queued before the loop began, so that work
    // finds the windows created.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) {
            static_cast<GtkShell*>(self)->ready();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    run_stopping();
    return exit_status_;
}

// Only posts, so it returns before the loop ends, and work posted earlier runs first.
void GtkShell::request_exit(int status) {
    post([this, status] {
        exit_status_ = status;
        gtk_main_quit();
    });
}

void GtkShell::post(std::move_only_function<void()> fn) {
    using Fn = std::move_only_function<void()>;
    // GLib carries a single pointer, so the function is moved to the heap. It runs once, and the
    // last callback deletes it when the source is removed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) {
            (*static_cast<Fn*>(p))();
            return G_SOURCE_REMOVE;
        },
        new Fn(std::move(fn)), [](gpointer p) { delete static_cast<Fn*>(p); });
}

}  // namespace

std::unique_ptr<Shell> gtk_shell_create() {
    return std::make_unique<GtkShell>();
}

}  // namespace fennimar
