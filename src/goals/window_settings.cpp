/*
 * Reads and writes the close-to-tray flag, passes theme changes on to the windows, and binds these
 * commands to their names. The flag goes through the database under its lock, while the theme mode
 * is only emitted and not stored here.
 */
#include "goals/window_settings.h"

#include "goals/command_context.h"
#include "db/settings.h"
#include "ipc/invoke.h"

namespace fennimar {

Result<bool> close_to_tray_get(Db& db) {
    auto guard = FM_TRY(db_lock(db));
    return db_text(config_get_flag(guard.conn(), config_key::kCloseToTray));
}

Result<void> close_to_tray_set(Db& db, bool enabled) {
    auto guard = FM_TRY(db_lock(db));
    return db_text(config_write(guard.conn(), config_key::kCloseToTray, enabled ? "1" : "0"));
}

Result<void> theme_broadcast(Emitter& emitter, const std::string& mode) {
    emitter.emit_all("theme-changed", Json(mode));
    return {};
}

void register_window_settings_commands(CommandRegistry& registry) {
    registry.bind<Db>("close_to_tray_get",
                      [](Call&, Db& db) { return answer_from(close_to_tray_get(db)); });
    registry.bind<Db>("close_to_tray_set", [](Call& call, Db& db) {
        return answer_from(close_to_tray_set(db, call.boolean("enabled")));
    });
    // Bound without Db because the broadcast needs no database; the emitter comes from the calling
    // app.
    registry.bind<>("theme_broadcast", [](Call& call) {
        return answer_from(theme_broadcast(call.app().emitter, call.text("mode")));
    });
}

}  // namespace fennimar
