#pragma once
// The pin page's commands and their bindings. Every body runs on the main thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "pin/state.h"
#include "runtime/emitter.h"

namespace fennimar {

class CommandRegistry;

Result<void> pin_resize(PinApp& app, double width, double height,
                        std::optional<double> dock_outer_height);
Result<void> pin_shell_commit_dock(PinApp& app, DockSide side, double outer_height);
PinState pin_set_collapsed(PinApp& app, bool collapsed);
PinState pin_collapse_from_preview(PinApp& app);
PinState pin_frontend_ready(PinApp& app);
PinState pin_end_drag(PinApp& app);
PinState pin_cancel_drag(PinApp& app);
PinState pin_restore_from_dock(PinApp& app);

Result<void> pin_set_selection(Db& db, Emitter& emitter, std::span<const std::int64_t> ids);
Result<std::vector<std::int64_t>> pin_selected_ids(Db& db);
Result<std::vector<PinGoal>> pin_goals(Db& db);

// Every pin command except pin_toggle (the tray menu's, bound by the app).
void register_pin_commands(CommandRegistry& registry);

}  // namespace fennimar
