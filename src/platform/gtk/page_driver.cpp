/*
 * Serves script requests over a Unix socket from callbacks on the GLib main loop. Each connection
 * becomes a heap-allocated Client, which travels as callback data from read_next to on_line, on to
 * on_script_done when a script runs, and through answer back to read_next. One operation at a time
 * is pending on it, so it needs no lock, and client_close can free it without leaving a callback
 * behind.
 */
#include "platform/gtk/page_driver.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace fennimar {
namespace {

// One Driver is shared by every connection; clients hold a plain pointer to it, so it must outlive
// them.
struct Driver {
    PageViewLookup views;
};

// One client connection; its requests are answered in order, one at a time.
struct Client {
    Driver* driver;
    // The client owns a reference to both streams and drops them in client_close.
    GSocketConnection* conn;
    GDataInputStream* in;
};

void read_next(Client* c);

// Call this only while no read or script is pending, since their callbacks would receive the
// deleted pointer.
void client_close(Client* c) {
    g_object_unref(c->in);
    g_object_unref(c->conn);
    delete c;
}

// Invalid UTF-8 is replaced because dump would otherwise throw, and the callers run inside C
// callbacks.
std::string failure(std::string_view why) {
    return nlohmann::json{{"ok", false}, {"error", why}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The write blocks the main loop until the whole line is out. If it fails, c is deleted, so
// callers must not touch c afterwards.
void answer(Client* c, std::string line) {
    line += '\n';
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->conn));
    if (!g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr))
        return client_close(c);
    read_next(c);
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Client*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &error);
    // A script that throws, or whose promise rejects, arrives here without a value and with its
    // message in error.
    if (!value) {
        std::string why = error ? error->message : "no result";
        g_clear_error(&error);
        return answer(c, failure(why));
    }
    // A value JSON cannot hold (undefined, a cycle) answers null.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    // The value is already JSON text and is spliced in unquoted: a script that returns 1 + 1 gives
    // {"ok":true,"value":2}.
    std::string line = std::string("{\"ok\":true,\"value\":") + (json ? json : "null") + "}";
    g_free(json);
    g_object_unref(value);
    answer(c, std::move(line));
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<Client*>(data);
    char* text = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                           nullptr, nullptr);
    if (!text) return client_close(c);  // the client is done (or sent no text)
    // With exceptions off, malformed JSON parses to a discarded value, which is not an object and
    // so gets the same answer as a wrong shape.
    const auto request = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (!request.is_object() || !request.contains("label") || !request.contains("script") ||
        !request.at("label").is_string() || !request.at("script").is_string())
        return answer(c, failure("a request is {\"label\": ..., \"script\": ...}"));
    const auto label = request.at("label").get<std::string>();
    WebKitWebView* view = c->driver->views(label);
    if (!view) return answer(c, failure("no window " + label));
    const auto script = request.at("script").get<std::string>();
    // The null world name runs the script in the page's own world, with its globals in reach. The
    // next line is read only after on_script_done has answered.
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        nullptr, on_script_done, c);
}

void read_next(Client* c) {
    g_data_input_stream_read_line_async(c->in, G_PRIORITY_DEFAULT, nullptr, on_line, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
    // The service drops its reference after the signal, so the client takes its own.
    auto* c = new Client{static_cast<Driver*>(data), G_SOCKET_CONNECTION(g_object_ref(conn)),
                         g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)))};
    read_next(c);
    return TRUE;
}

}  // namespace

void page_driver_start(PageViewLookup views) {
    const char* path = std::getenv("FENNIMAR_PAGE_DRIVER");
    if (!path || !*path) return;
    ::unlink(path);  // a socket left by an earlier run
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    const bool listening =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!listening) {
        std::fprintf(stderr, "page driver: %s\n", error ? error->message : path);
        g_clear_error(&error);
        g_object_unref(service);
        return;
    }
    // Both live as long as the process.
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), new Driver{std::move(views)});
    g_socket_service_start(service);
}

}  // namespace fennimar
