/*
 * Reports a view's first paint by chaining two callbacks: the end of the load starts a small
 * script, and the script's completion calls done. A heap-allocated Probe passes through both and
 * is freed in the last.
 */
#include "platform/gtk/paint_probe.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace fennimar {
namespace {

struct Probe {
    void (*done)(void*);
    void* data;
};

void on_painted(GObject* view, GAsyncResult* result, gpointer user) {
    auto* probe = static_cast<Probe*>(user);
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value) g_object_unref(value);
    if (std::getenv("FENNIMAR_REPORT_PAINT")) {
        std::fputs("painted\n", stdout);
        // Stdout is block-buffered on a pipe, so without the flush a reader would see the line
        // late.
        std::fflush(stdout);
    }
    if (probe->done) probe->done(probe->data);
    delete probe;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer user) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // A later load would otherwise reach this handler with a freed probe.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load), user);
    // A frame callback runs before its frame is painted; the second one shows that the first frame
    // went through.
    static const char kTwoFrames[] =
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";
    webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_painted, user);
}

}  // namespace

void when_first_painted(WebKitWebView* view, void (*done)(void*), void* data) {
    auto* probe = new Probe{done, data};
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), probe);
}

}  // namespace fennimar
