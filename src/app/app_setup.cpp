#include "app/app_setup.h"

#include "app/launch_args.h"
#include "app/window_policy.h"
#include "db/db.h"
#include "db/settings.h"
#include "pin/clickthrough.h"
#include "pin/placement.h"
#include "reminders/scheduler.h"
#include "sync/background.h"
#include "tray/tray_windows.h"

namespace fennimar {
namespace {

std::optional<bool> close_to_tray(const ManagedState& state) {
    Db* db = state.get<Db>();
    if (!db) return std::nullopt;
    return close_to_tray_enabled(*db);
}

}  // namespace

Result<void> app_setup(Shell& shell, ManagedState& state) {
    // First: the reminder service started later keeps the icon's tooltip current.
    FM_TRY_VOID(tray_build(shell, state));
    PinApp* pin = state.get<PinApp>();
    if (pin) pin_watcher_start(pin->shared_from_this());
    if (launched_via_autostart()) shell.hide("main");
    // Its first tick may catch up a missed scan; the loop then runs as a task of its own.
    if (auto* reminders = state.get<ReminderApp>()) (void)scheduler_start(*reminders);
    // One sync now when logged in, then the auto-sync loop, each a task of its own.
    if (auto* sync = state.get<SyncApp>()) (void)sync_start_background(*sync);
    // Last: the pin comes back in the mode and place it was left in.
    if (pin && pin_visible_config_get(*pin)) pin_show(*pin);
    return {};
}

void window_event_handle(Shell& shell, const ManagedState& state, const WindowEvent& event) {
    switch (event.kind) {
        case WindowEventKind::CloseRequested: {
            std::optional<bool> setting;
            if (event.label == "main") setting = close_to_tray(state);
            switch (close_request_action(event.label, setting)) {
                case CloseAction::Quit:
                    shell.request_exit(0);
                    break;
                case CloseAction::Hide:
                    shell.hide(event.label);
                    break;
                case CloseAction::HidePin:
                    if (auto* pin = state.get<PinApp>()) {
                        pin_hide(*pin);
                    } else {
                        shell.hide(event.label);
                    }
                    break;
            }
            break;
        }
        case WindowEventKind::Moved:
            if (event.label == "pin") {
                if (auto* pin = state.get<PinApp>()) pin_moved_handle(*pin, event.position);
            }
            break;
        case WindowEventKind::FocusLost:
            if (event.label == "tray-menu") shell.hide(event.label);
            break;
        default:
            break;
    }
}

}  // namespace fennimar
