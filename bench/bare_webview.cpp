// The yardstick of the start-up benchmark: one bare GTK window with one WebKitGTK view that
// loads one static page, the least a web-view program can do. Without arguments the page is a
// few lines of text. Given a folder, it serves that folder's index.html with its style sheet
// and scripts from disk (the main page as a static page: no native side answers its calls).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/paint_probe.h"

namespace {

void serve_file(WebKitURISchemeRequest* request, gpointer root) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    gchar* file = g_build_filename(static_cast<const char*>(root), path, nullptr);
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file, &bytes, &size, nullptr)) bytes = g_strdup(""), size = 0;
    const char* type = g_str_has_suffix(file, ".js")    ? "text/javascript"
                       : g_str_has_suffix(file, ".css") ? "text/css"
                                                        : "text/html";
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, size, g_free);
    webkit_uri_scheme_request_finish(request, stream, size, type);
    g_object_unref(stream);
    g_free(file);
}

}  // namespace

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
        WebKitWebContext* web = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(web, "bare", serve_file, argv[1], nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
        webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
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
