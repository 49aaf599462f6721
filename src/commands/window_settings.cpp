/*
 * Binds the theme command, which relays the page's mode text to the windows as an event.
 */
#include "commands/window_settings.h"

#include "ipc/invoke.h"

namespace fennimar {

Result<void> theme_broadcast(Emitter& emitter, const std::string& mode) {
    emitter.emit_all("theme-changed", nlohmann::json(mode));
    // Success means only that emit_all returned; answer_from turns it into the reply.
    return {};
}

void register_window_settings_commands(CommandRegistry& registry) {
    registry.bind<>("theme_broadcast", [](Call& call) {
        return answer_from(theme_broadcast(call.app().emitter, call.text("mode")));
    });
}

}  // namespace fennimar
