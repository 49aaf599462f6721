#pragma once
// What both hosts do with a page's call: the shell's own window commands ("window.<op>") are
// checked against the capability and run on the caller's own window; everything else goes to
// the program's invoke handler. Runs on the main thread.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/shell.h"

namespace fennimar {

inline constexpr std::string_view kShellOpPrefix = "window.";
// Delivered to one window when its inner size changes; payload {width, height}, physical.
inline constexpr std::string_view kResizedEvent = "window://resized";

// The deepest nesting of arrays and objects a page's message may have. Arguments are flat;
// far deeper text (any script in a page can send it) would exhaust the stack of the
// recursive copies that a parsed message goes through.
inline constexpr std::size_t kMaxMessageDepth = 64;
// The longest call a page may send, in bytes of its text. A page's largest call carries a few
// texts the user typed; a few MiB leaves ample room, and no call costs more than that to read.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;
// The refusal of a longer call, the same from every host.
inline constexpr std::string_view kOversizedCallText = "call larger than 4 MiB";

// message: the text {"cmd": text, "args": object (optional)} as the page-side API sends it.
// Text longer than kMaxMessageBytes is refused before it is parsed (kOversizedCallText), and so
// is text nested deeper than kMaxMessageDepth ("call nested deeper than 64 levels"); text that
// is no such object is a "malformed call".
void page_call_dispatch(Shell& shell, const AppConfig& config, const ShellHooks& hooks,
                        std::string_view label, std::string_view message, Reply reply);

// Hands a window event to the hook, or applies the default: closing "main" ends the program,
// closing any other window hides it. Main thread.
void window_event_dispatch(Shell& shell, const ShellHooks& hooks, const WindowEvent& event);

// The answer envelope the page-side API unwraps: {"ok": true, "value": v} or
// {"ok": false, "error": e}. Invalid UTF-8 is replaced, never thrown on.
std::string page_reply_text(bool ok, const Json& value);

// JSON text safe to embed in a script (no "</script>", no U+2028/2029 surprises); members keep
// their order.
std::string json_for_script(const Json& value);

}  // namespace fennimar
