/*
 * Maps a window's label and setting to its close action.
 */
#include "app/window_policy.h"

namespace fennimar {

CloseAction close_request_action(std::string_view label, std::optional<bool> close_to_tray) {
    if (label == "main") {
        // Only an explicit false quits; true and nullopt both hide.
        return close_to_tray == std::optional<bool>(false) ? CloseAction::Quit : CloseAction::Hide;
    }
    if (label == "pin") return CloseAction::HidePin;
    return CloseAction::Hide;
}

}  // namespace fennimar
