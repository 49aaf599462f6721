/*
 * Turns the text of a page's call into either a shell operation or a command for the program, and
 * formats what goes back. A call is checked for size, depth and shape first; the command's prefix
 * then decides between run_shell_op(), which needs a grant, and the invoke hook. On each path
 * handled here the reply is called once, and the hook receives it to answer in its own time. The
 * rest supplies default window behaviour and JSON text for pages.
 */
#include "platform/page_bridge.h"

#include <algorithm>
#include <string>

#include "common/json_scan.h"

namespace fennimar {
namespace {

using nlohmann::json;

// Compares the whole command name, prefix included, so each operation has to be listed by itself.
bool granted(const AppConfig& config, std::string_view op) {
    return std::ranges::find(config.granted_shell_ops, op) != config.granted_shell_ops.end();
}

// Runs one granted shell operation on the caller's window.
void run_shell_op(Shell& shell, std::string_view label, std::string_view op, const json& args,
                  const Reply& reply) {
    // An empty optional means failure. A value of false is still a success, so a window that is
    // not maximized answers false and not an error.
    auto answer = [&](std::optional<Json> v) {
        if (v)
            reply(true, std::move(*v));
        else
            reply(false, Json("window operation failed"));
    };
    // The nullptr here makes an optional that holds a JSON null, not an empty one: success without
    // a value.
    auto ack = [&](bool ok) { answer(ok ? std::optional<Json>(nullptr) : std::nullopt); };
    if (op == "close") return ack(shell.request_close(label));
    if (op == "minimize") return ack(shell.minimize(label));
    if (op == "maximize") return ack(shell.maximize(label));
    if (op == "unmaximize") return ack(shell.unmaximize(label));
    if (op == "toggle_maximize") return ack(shell.toggle_maximize(label));
    if (op == "start_dragging") return ack(shell.start_dragging(label));
    if (op == "set_size") {
        // If args is not an object, find() returns end(), so that case gets the same message as a
        // missing member.
        auto w = args.find("width");
        auto h = args.find("height");
        if (w == args.end() || h == args.end() || !w->is_number() || !h->is_number())
            return reply(false, Json("window.set_size needs a numeric width and height"));
        double wd = w->get<double>();
        double hd = h->get<double>();
        // Must come before the casts below, as converting a double that does not fit an int is
        // undefined.
        if (!(wd >= 1 && wd <= 16384 && hd >= 1 && hd <= 16384))
            return reply(false, Json("window.set_size: size out of range"));
        // Adding 0.5 before truncating rounds to the nearest whole pixel: 799.4 becomes 799 and
        // 800.5 becomes 801. The upper limit stays 16384.
        return ack(
            shell.set_size(label, LogicalSize{static_cast<int>(wd + 0.5), static_cast<int>(hd + 0.5)}));
    }
    if (op == "is_maximized") {
        auto v = shell.is_maximized(label);
        return answer(v ? std::optional<Json>(*v) : std::nullopt);
    }
    if (op == "is_visible") {
        auto v = shell.is_visible(label);
        return answer(v ? std::optional<Json>(*v) : std::nullopt);
    }
    if (op == "scale_factor") {
        auto v = shell.scale_factor(label);
        return answer(v ? std::optional<Json>(*v) : std::nullopt);
    }
    if (op == "inner_size") {
        auto v = shell.inner_size(label);
        return answer(v ? std::optional<Json>(Json{{"width", v->width}, {"height", v->height}})
                        : std::nullopt);
    }
    if (op == "outer_position") {
        auto v = shell.outer_position(label);
        return answer(v ? std::optional<Json>(Json{{"x", v->x}, {"y", v->y}}) : std::nullopt);
    }
    // Operations the shell has but only the native side may use.
    if (op == "show") return ack(shell.show(label));
    if (op == "hide") return ack(shell.hide(label));
    if (op == "set_focus") return ack(shell.focus(label));
    if (op == "unminimize") return ack(shell.unminimize(label));
    // Reached by a name that was granted but that no branch above handles.
    reply(false, Json("window." + std::string(op) + " not found"));
}

}  // namespace

void page_call_dispatch(Shell& shell, const AppConfig& config, const ShellHooks& hooks,
                        std::string_view label, std::string_view text, Reply reply) {
    // The length is tested before parsing, so an oversized text costs no parsing work.
    if (text.size() > kMaxMessageBytes) return reply(false, Json(std::string(kOversizedCallText)));
    auto read = json_text_read<json>(text, JsonLimits{.max_depth = kMaxMessageDepth, .utf8 = true});
    if (!read && read.error().fault == JsonFault::TooDeep) {
        return reply(false, Json("call nested deeper than " + std::to_string(kMaxMessageDepth) +
                                 " levels"));
    }
    if (!read) return reply(false, Json("malformed call"));
    json message = std::move(*read);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return reply(false, Json("malformed call"));
    // A reference into message, which therefore must stay alive and unchanged until the end of
    // this function.
    const std::string& cmd = message["cmd"].get_ref<const std::string&>();
    // value() returns a copy, so message is left whole. Absent and null arguments both become an
    // empty object.
    json args = message.value("args", json::object());
    if (args.is_null()) args = json::object();

    if (cmd.starts_with(kShellOpPrefix)) {
        // The grant is looked up under the full name; the prefix is cut off only afterwards.
        if (!granted(config, cmd))
            return reply(false,
                         Json(cmd + " not allowed on window \"" + std::string(label) + "\""));
        return run_shell_op(shell, label, std::string_view(cmd).substr(kShellOpPrefix.size()), args,
                            reply);
    }
    if (!hooks.invoke) return reply(false, Json("Command " + cmd + " not found"));
    hooks.invoke(PageCall{std::string(label), cmd, std::move(args)}, std::move(reply));
}

void window_event_dispatch(Shell& shell, const ShellHooks& hooks, const WindowEvent& event) {
    // A hook replaces the defaults entirely, closing included. Without one, only close requests
    // matter: "main" ends the program with status 0 and any other window is just hidden.
    if (hooks.window_event) return hooks.window_event(shell, event);
    if (event.kind != WindowEventKind::CloseRequested) return;
    if (event.label == "main")
        shell.request_exit(0);
    else
        shell.hide(event.label);
}

// Success with null gives {"ok":true,"value":null}; a failure has "error" in place of "value", so
// a page can branch on "ok" alone.
std::string page_reply_text(bool ok, const Json& value) {
    Json envelope = Json::object();
    envelope["ok"] = ok;
    envelope[ok ? "value" : "error"] = value;
    return json_dump(envelope);
}

std::string json_for_script(const Json& value) {
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    // ASCII-only output already escapes U+2028/2029; "<" keeps "</script>" out of inline use.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // In JSON text a "<" can occur only inside a string, so the escape changes the spelling
        // but not the parsed value.
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

}  // namespace fennimar
