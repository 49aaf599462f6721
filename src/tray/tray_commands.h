#pragma once

namespace fennimar {

class CommandRegistry;

// tray_menu_show, tray_menu_hide, tray_open_main, tray_open_settings, quick_capture_open,
// quick_capture_hide.
void register_tray_commands(CommandRegistry& registry);

}  // namespace fennimar
