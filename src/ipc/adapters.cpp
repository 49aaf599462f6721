/*
 * Fills one registry by running the app and then the tray registration functions on it.
 */
#include "app/app_commands.h"
#include "ipc/invoke.h"
#include "tray/tray_commands.h"

namespace fennimar {

void commands_register_all(CommandRegistry& registry) {
    register_app_commands(registry);
    register_tray_commands(registry);
}

}  // namespace fennimar
