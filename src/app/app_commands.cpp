#include "app/app_commands.h"

#include "app/launch_args.h"
#include "runtime/shell_handle.h"
#include "ipc/invoke.h"
#include "pin/placement.h"
#include "platform/autostart.h"
#include "runtime/shell.h"
#include "tray/tray_windows.h"

namespace fennimar {
namespace {

// The shell and the start-at-login facility are registered by start-up before any page can
// call; a missing one is answered like any missing state.
constexpr std::string_view kNoAutostart = "开机自启功能不可用(内部错误)";

Shell* shell_of(const Call& call) {
    auto* h = call.app().state.get<ShellHandle>();
    return h ? h->shell : nullptr;
}

}  // namespace

void register_app_commands(CommandRegistry& registry) {
    registry.bind("launched_via_autostart",
                  [](Call&) { return answer_value(launched_via_autostart()); });

    registry.bind("get_autostart", [](Call& call) {
        auto* facility = call.app().state.get<StartAtLogin>();
        if (!facility) return Answer::error(std::string(kNoAutostart));
        return answer_from(facility->is_enabled());
    });

    registry.bind("set_autostart", [](Call& call) {
        bool enabled = call.boolean("enabled");
        auto* facility = call.app().state.get<StartAtLogin>();
        if (!facility) return Answer::error(std::string(kNoAutostart));
        return answer_from(enabled ? facility->enable() : facility->disable());
    });

    registry.bind("reveal_main_window", [](Call& call) {
        if (Shell* shell = shell_of(call)) {
            // Each step is tried even when the one before failed.
            shell->unminimize("main");
            shell->show("main");
            shell->focus("main");
        }
        return answer_null();
    });

    // The tray menu's pin row: the answer is the visibility asked for, not read again.
    registry.bind("pin_toggle", [](Call& call) {
        if (Shell* shell = shell_of(call)) tray_menu_hide(*shell);
        auto* pin = call.app().state.get<PinApp>();
        if (!pin) return Answer::error(state_not_managed_text("pin", call.command()));
        const bool visible = pin_is_visible(*pin);
        if (visible) {
            pin_hide(*pin);
        } else {
            pin_show(*pin);
        }
        return answer_value(!visible);
    });

    registry.bind("app_quit", [](Call& call) {
        // Only queues the exit: the answer normally still reaches the page.
        if (Shell* shell = shell_of(call)) shell->request_exit(0);
        return answer_null();
    });
}

}  // namespace fennimar
