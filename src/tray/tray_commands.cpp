/*
 * Exposes the tray and quick-capture window functions as named commands. bind_shell wraps each
 * body so that the window shell is looked up on every call; the bodies only read arguments, call
 * the window function and turn its outcome into an answer.
 */
#include "tray/tray_commands.h"

#include "runtime/shell_handle.h"
#include "ipc/invoke.h"
#include "tray/tray_windows.h"

namespace fennimar {
namespace {

constexpr std::string_view kNoShell = "窗口外壳不可用(内部错误)";

// Binds a body that needs the window shell. Without one there is no window to act on: the
// commands that report window failures fail with a text, the others do nothing.
template <class Body>
void bind_shell(CommandRegistry& registry, std::string_view name, Body body,
                bool reports_failure = false) {
    // The body is moved into the handler, which runs after this function has returned, so a body
    // must not refer to locals of the code that binds it.
    registry.bind(name, [body = std::move(body), reports_failure](Call& call) -> Answer {
        auto* handle = call.app().state.get<ShellHandle>();
        // Both are checked: a handle may be registered while its shell pointer is still empty.
        if (!handle || !handle->shell) {
            return reports_failure ? Answer::error(std::string(kNoShell)) : answer_null();
        }
        return body(call, *handle->shell);
    });
}

}  // namespace

void register_tray_commands(CommandRegistry& registry) {
    bind_shell(
        registry, "tray_menu_show",
        [](Call& call, Shell& shell) {
            double width = call.f64("width");
            double height = call.f64("height");
            return answer_from(tray_menu_place(shell, call.app().state, width, height));
        },
        true);
    bind_shell(registry, "tray_menu_hide", [](Call&, Shell& shell) {
        tray_menu_hide(shell);
        return answer_null();
    });
    bind_shell(registry, "tray_open_main", [](Call&, Shell& shell) {
        tray_open_main(shell);
        return answer_null();
    });
    bind_shell(registry, "tray_open_settings", [](Call&, Shell& shell) {
        tray_open_settings(shell);
        return answer_null();
    });
    bind_shell(registry, "quick_capture_open", [](Call& call, Shell& shell) {
        quick_capture_open(shell, call.i64("goalId"));
        return answer_null();
    });
    // The flag goes with the bodies that return a Result: a missing shell then reaches the caller
    // as an error, like a failed hide.
    bind_shell(
        registry, "quick_capture_hide",
        [](Call&, Shell& shell) { return answer_from(quick_capture_hide(shell)); }, true);
}

}  // namespace fennimar
