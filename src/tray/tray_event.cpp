/*
 * Turns an icon event into an action by filtering on kind and button state first, then choosing by
 * button.
 */
#include "tray/tray_event.h"

namespace fennimar {

TrayAction tray_event_action(const TrayEvent& event) {
    if (event.kind != TrayEventKind::Click || event.state != TrayButtonState::Up) {
        return TrayAction::None;
    }
    switch (event.button) {
        case TrayButton::Left:
            return TrayAction::ShowMain;
        case TrayButton::Right:
            return TrayAction::ToggleMenu;
        case TrayButton::Middle:
            return TrayAction::None;
    }
    // Reached only when the button matches none of the cases above.
    return TrayAction::None;
}

}  // namespace fennimar
