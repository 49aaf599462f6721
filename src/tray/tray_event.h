#pragma once
// What a notification-area icon event asks of the program.

#include "runtime/tray_types.h"

namespace fennimar {

enum class TrayAction { None, ShowMain, ToggleMenu };

// Only releases count, so the presses of a double click and the double click itself do nothing.
TrayAction tray_event_action(const TrayEvent& event);

}  // namespace fennimar
