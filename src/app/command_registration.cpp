/*
 * Fills the command table by passing one registry through each feature's register function in
 * turn. Start-up calls it before the shell runs, so the hook that serves page calls finds the
 * table complete.
 */
#include "app/command_registration.h"

#include "ai/ai_bindings.h"
#include "app/app_commands.h"
#include "goals/goal_bindings.h"
#include "goals/window_settings.h"
#include "pin/pin_commands.h"
#include "reminders/reminder_commands.h"
#include "sync/sync_bindings.h"
#include "tray/tray_commands.h"

namespace fennimar {

void commands_register_all(CommandRegistry& registry) {
    register_goal_adapters(registry);
    register_window_settings_commands(registry);
    register_app_commands(registry);
    register_tray_commands(registry);
    register_reminder_commands(registry);
    register_ai_commands(registry);
    register_sync_commands(registry);
    register_pin_commands(registry);
}

}  // namespace fennimar
