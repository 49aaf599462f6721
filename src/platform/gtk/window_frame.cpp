#include "platform/gtk/window_frame.h"

#include <gdk/gdkx.h>

#include <optional>

namespace fennimar {
namespace {

// How far in from the window's border a press resizes; corners reach further along the edges.
constexpr double kBorder = 6;
constexpr double kCorner = 18;

std::optional<GdkWindowEdge> edge_at(GtkWidget* view, double x, double y) {
    GtkWidget* top = gtk_widget_get_toplevel(view);
    if (!GTK_IS_WINDOW(top) || gtk_window_is_maximized(GTK_WINDOW(top))) return std::nullopt;
    if (GdkWindow* gw = gtk_widget_get_window(top);
        gw && (gdk_window_get_state(gw) & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)))
        return std::nullopt;
    const double w = gtk_widget_get_allocated_width(view);
    const double h = gtk_widget_get_allocated_height(view);
    const bool left = x < kBorder, right = x >= w - kBorder;
    const bool top_edge = y < kBorder, bottom = y >= h - kBorder;
    const bool near_left = x < kCorner, near_right = x >= w - kCorner;
    const bool near_top = y < kCorner, near_bottom = y >= h - kCorner;
    if ((top_edge && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
    if ((top_edge && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
    if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top_edge) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
    }
    return "default";
}

// Runs before the web view's own handler: a press on an edge never reaches the page.
gboolean on_edge_press(GtkWidget* view, GdkEventButton* event, gpointer) {
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    auto edge = edge_at(view, event->x, event->y);
    if (!edge) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(view)), *edge,
                                 static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

// While the pointer rests on an edge the view shows the resize cursor and the page sees no
// motion (it would set its own cursor back); off the edge the page's cursor returns with the
// page's next cursor change.
gboolean on_edge_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
    auto* shown = static_cast<bool*>(data);
    GdkWindow* gw = gtk_widget_get_window(view);
    if (!gw || (event->state & GDK_BUTTON1_MASK)) return FALSE;
    auto edge = edge_at(view, event->x, event->y);
    if (!edge) {
        if (*shown) gdk_window_set_cursor(gw, nullptr);
        *shown = false;
        return FALSE;
    }
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), cursor_name(*edge));
    gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
    *shown = true;
    return TRUE;
}

}  // namespace

void frame_prepare(GtkWindow* window, const WindowSpec& spec) {
    if (spec.decorations || !spec.shadow) return;
    // GTK draws the shadow of a window with its own (here empty) title bar, and takes presses
    // on the shadow as resizes. It needs a compositor and a window manager that leaves the
    // shadow out of the window's frame; elsewhere it would draw a solid border instead.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (!gdk_screen_is_composited(screen)) return;
    if (GDK_IS_X11_SCREEN(screen) &&
        !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS")))
        return;
    // A window with its own title bar counts as decorated; GTK keeps the window manager's
    // frame off it.
    gtk_window_set_decorated(window, TRUE);
    GtkWidget* empty_titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_window_set_titlebar(window, empty_titlebar);
}

void frame_attach_edges(GtkWindow*, GtkWidget* view, const WindowSpec& spec) {
    if (spec.decorations || !spec.resizable) return;
    gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    auto* shown = g_new0(bool, 1);
    g_object_set_data_full(G_OBJECT(view), "fm-edge-cursor", shown, g_free);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_edge_press), nullptr);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_edge_motion), shown);
}

}  // namespace fennimar
