// The yardstick of the start-up benchmark: one bare GTK window with one WebKitGTK view that
// loads one static page, the least a web-view program can do. Without arguments the page is a
// few lines of text; given a file, it loads that file (the main page's own document, with its
// style sheet and scripts read from disk and no native side behind it).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/paint_probe.h"

int main(int argc, char** argv) {
    g_setenv("GDK_BACKEND", "x11", TRUE);
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 700);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    GtkWidget* view = webkit_web_view_new();
    fennimar::when_first_painted(WEBKIT_WEB_VIEW(view), nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (argc > 1) {
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
        g_free(uri);
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                                  "<!doctype html><html lang=\"zh-CN\"><meta charset=\"UTF-8\">"
                                  "<body style=\"font:16px sans-serif\"><h1>Fennimar</h1>"
                                  "<p>目标 进展 待办</p></body></html>",
                                  "about:blank");
    }
    gtk_widget_show_all(window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_main();
}
