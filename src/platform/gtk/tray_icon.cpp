/*
 * Shows one tray icon through either of two routes: a status notifier item on the session bus, or
 * a GTK status icon while no watcher has the item. The item's watcher callback calls use_fallback
 * to switch between them at run time. Clicks from both routes end in on_event_, and tooltip_ and
 * image_ are kept so that the status icon can be built at any later moment.
 */
#include "platform/gtk/tray_icon.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace fennimar {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// GTK's status icon embeds into an XEmbed tray; GTK keeps it around (deprecated, not removed)
// for exactly the panels that never learned the newer protocol.
struct TrayIcon::Fallback {
    GtkStatusIcon* icon = nullptr;
    gulong handler = 0;
    ~Fallback() {
        if (icon) {
            // The handler's data points into the TrayIcon, so it is cut off first in case
            // something else still holds the icon.
            g_signal_handler_disconnect(icon, handler);
            g_object_unref(icon);
        }
    }
};

namespace {

// Returns null when the size is not positive or the pixels are too few: a 22 by 22 image needs 22
// * 22 * 4 = 1936 bytes. The caller owns the result.
GdkPixbuf* pixbuf_from(const TrayIconImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the image's lifetime.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                              image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pb;
}

// Event coordinates are logical; the program works in physical pixels like the newer protocol.
double physical_scale_at(double x, double y) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, static_cast<int>(x),
                                                                     static_cast<int>(y))
                                  : nullptr;
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
}

// Only the release is reported, so one click gives one event, with state Up. Any button other than
// 1 and 3 counts as Middle.
gboolean on_button_release(GtkStatusIcon*, GdkEventButton* ev, gpointer data) {
    auto* cb = static_cast<std::function<void(const TrayEvent&)>*>(data);
    TrayEvent e;
    e.kind = TrayEventKind::Click;
    e.state = TrayButtonState::Up;
    if (ev->button == 1)
        e.button = TrayButton::Left;
    else if (ev->button == 3)
        e.button = TrayButton::Right;
    else
        e.button = TrayButton::Middle;
    // The scale is that of the monitor under the pointer: at scale 2, a root position of (100, 10)
    // becomes (200, 20).
    double s = physical_scale_at(ev->x_root, ev->y_root);
    e.x = ev->x_root * s;
    e.y = ev->y_root * s;
    (*cb)(e);
    return TRUE;
}

}  // namespace

// The callbacks capture this and the status icon gets the address of on_event_, so the object must
// stay at one address. A missing bus or a failed item is not fatal; the status icon takes over.
TrayIcon::TrayIcon(std::string id, std::string title, TrayIconImage image, std::string tooltip,
                   std::function<void(const TrayEvent&)> on_event)
    : on_event_(std::move(on_event)), tooltip_(std::move(tooltip)), image_(std::move(image)) {
    bool watcher = false;
    auto bus = session_bus_connection();
    if (bus) {
        watcher = status_notifier_watcher_present(bus->get());
        auto item = StatusNotifierItem::create(bus->get(), std::move(id), std::move(title), image_,
                                               tooltip_,
                                               {[this](const TrayEvent& e) { on_event_(e); },
                                                [this](bool watched) { use_fallback(!watched); }});
        if (item)
            item_ = std::move(*item);
        else
            std::fprintf(stderr, "%s\n", item.error().c_str());
    }
    // Until a watcher takes the item (it may never come), the status icon stands in.
    if (!item_ || !watcher) use_fallback(true);
}

TrayIcon::~TrayIcon() = default;

// Asking for the state already in force does nothing, so the constructor and the watcher callback
// may both call it in either order.
void TrayIcon::use_fallback(bool on) {
    if (on && !fallback_) {
        fallback_ = std::make_unique<Fallback>();
        GdkPixbuf* pb = pixbuf_from(image_);
        // Without a usable image the status icon is still created, only empty, so it can carry the
        // tooltip and clicks.
        fallback_->icon = pb ? gtk_status_icon_new_from_pixbuf(pb) : gtk_status_icon_new();
        if (pb) g_object_unref(pb);
        gtk_status_icon_set_tooltip_text(fallback_->icon, tooltip_.c_str());
        gtk_status_icon_set_title(fallback_->icon, "Fennimar");
        fallback_->handler = g_signal_connect(fallback_->icon, "button-release-event",
                                              G_CALLBACK(on_button_release), &on_event_);
    } else if (!on && fallback_) {
        fallback_.reset();
    }
}

void TrayIcon::set_tooltip(const std::string& text) {
    // Stored as well as forwarded, so a status icon created later starts with the current text.
    tooltip_ = text;
    if (item_) item_->set_tooltip(text);
    if (fallback_) gtk_status_icon_set_tooltip_text(fallback_->icon, text.c_str());
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace fennimar
