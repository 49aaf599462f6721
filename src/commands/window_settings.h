#pragma once
// The window settings the settings view changes: close to tray, and the theme broadcast.

#include <string>

#include "app/emitter.h"
#include "common/json.h"
#include "common/result.h"

namespace fennimar {

class CommandRegistry;

// Sends "theme-changed" with the mode text, unchanged, to every window (the caller's too).
Result<void> theme_broadcast(Emitter& emitter, const std::string& mode);

void register_window_settings_commands(CommandRegistry& registry);

}  // namespace fennimar
