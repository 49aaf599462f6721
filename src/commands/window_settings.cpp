#include "commands/window_settings.h"

namespace fennimar {

Result<nlohmann::json> theme_broadcast(Emitter& emitter, const std::string& mode) {
    emitter.emit_all("theme-changed", nlohmann::json(mode));
    return nlohmann::json(nullptr);
}

}  // namespace fennimar
