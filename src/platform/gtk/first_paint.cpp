/*
 * Moves a web view from an offscreen window into its real one, and copies a colour from the page
 * onto both view and window. The two adopt functions return at once: each starts a script in the
 * page, and a shared callback later applies the answer if it is an opaque colour. The window must
 * still exist by then, since only its bare pointer is carried.
 */
#include "platform/gtk/first_paint.h"

#include <webkit2/webkit2.h>

#include <string>

namespace fennimar {
namespace {

// Carried through the asynchronous call and deleted by on_background; done may be null.
struct Adopt {
    GtkWindow* window;
    void (*done)(void*);
    void* data;
};

// The colour the page paints behind everything: the body's, else the root's.
constexpr char kBackground[] =
    "const b = getComputedStyle(document.body).backgroundColor;"
    "return b && !/rgba\\(.*,\\s*0\\)$/.test(b) && b !== 'transparent'"
    "  ? b : getComputedStyle(document.documentElement).backgroundColor;";

// Among style providers of equal priority the last one added wins, so a later call overrides the
// colour of an earlier one.
void apply(GtkWindow* window, WebKitWebView* view, const GdkRGBA& colour) {
    webkit_web_view_set_background_color(view, &colour);
    char* text = gdk_rgba_to_string(&colour);
    std::string css = std::string("window { background-color: ") + text + "; }";
    g_free(text);
    GtkCssProvider* provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr)) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(provider);
}

// The colour of the first element painted opaque: a small window's card.
constexpr char kCard[] =
    "for (const e of document.body.querySelectorAll('*')) {"
    "  const b = getComputedStyle(e).backgroundColor;"
    "  if (b.startsWith('rgb(')) return b;"
    "}"
    "return '';";

void on_background(GObject* source, GAsyncResult* result, gpointer user) {
    auto* adopt = static_cast<Adopt*>(user);
    auto* view = WEBKIT_WEB_VIEW(source);
    // A script that failed gives null here; done still runs below, so a caller waiting for the
    // colour can go on.
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr)) {
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            GdkRGBA colour;
            // An empty answer does not parse, and rgba(0, 0, 0, 0.5) parses but has alpha 0.5;
            // both leave the colours as they were.
            if (text && gdk_rgba_parse(&colour, text) && colour.alpha >= 1.0)
                apply(adopt->window, view, colour);
            g_free(text);
        }
        g_object_unref(value);
    }
    if (adopt->done) adopt->done(adopt->data);
    delete adopt;
}

}  // namespace

GtkWidget* stage_offscreen(GtkWidget* view, int width, int height) {
    GtkWidget* staging = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(staging), width, height);
    gtk_container_add(GTK_CONTAINER(staging), view);
    gtk_widget_show_all(staging);
    return staging;
}

void unstage(GtkWidget* staging, GtkWindow* window, GtkWidget* view) {
    // Removing the view drops the container's reference; this one keeps the view alive until the
    // toplevel holds it.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(staging), view);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_object_unref(view);
    gtk_widget_destroy(staging);
}

void adopt_page_background(GtkWindow* window, WebKitWebView* view, void (*done)(void*), void* data) {
    webkit_web_view_call_async_javascript_function(view, kBackground, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_background,
                                                   new Adopt{window, done, data});
}

void adopt_card_background(GtkWindow* window, WebKitWebView* view) {
    webkit_web_view_call_async_javascript_function(view, kCard, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_background,
                                                   new Adopt{window, nullptr, nullptr});
}

}  // namespace fennimar
