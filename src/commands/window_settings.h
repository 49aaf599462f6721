#pragma once
// The window settings the settings view changes: close to tray, and the theme broadcast.

#include <nlohmann/json.hpp>
#include <string>

#include "app/emitter.h"
#include "common/result.h"

namespace fennimar {

// Sends "theme-changed" with the mode text, unchanged, to every window (the caller's too).
Result<nlohmann::json> theme_broadcast(Emitter& emitter, const std::string& mode);

}  // namespace fennimar
