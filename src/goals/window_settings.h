#pragma once
// The window settings the settings view changes: close to tray, and the theme broadcast.

#include <string>

#include "runtime/emitter.h"
#include "common/result.h"
#include "db/db.h"

namespace fennimar {

class CommandRegistry;

// False only when close_to_tray is stored as exactly "0"; absent or anything else is true.
Result<bool> close_to_tray_get(Db& db);
// Stores "1" or "0". No event: the window policy reads the key at every close.
Result<void> close_to_tray_set(Db& db, bool enabled);

// Sends "theme-changed" with the mode text, unchanged, to every window (the caller's too).
Result<void> theme_broadcast(Emitter& emitter, const std::string& mode);

void register_window_settings_commands(CommandRegistry& registry);

}  // namespace fennimar
