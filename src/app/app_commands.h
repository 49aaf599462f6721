#pragma once

namespace fennimar {

class CommandRegistry;

// get_autostart, set_autostart, launched_via_autostart, reveal_main_window, app_quit.
void register_app_commands(CommandRegistry& registry);

}  // namespace fennimar
