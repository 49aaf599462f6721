#include "ipc/invoke.h"

#include "commands/window_settings.h"

namespace fennimar {

void commands_register_all(CommandRegistry& registry) {
    register_window_settings_commands(registry);
}

}  // namespace fennimar
