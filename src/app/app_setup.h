#pragma once
// The two hooks the shell runs for the program: the set-up step once the windows exist, and
// the window policy for every window event.

#include "runtime/managed_state.h"
#include "common/result.h"
#include "runtime/shell.h"

namespace fennimar {

// Builds the notification-area icon, then hides the main window when started at login.
Result<void> app_setup(Shell& shell, ManagedState& state);

// Closing hides (or, for the main window with close-to-tray off, quits); the tray menu hides
// when it loses the focus.
void window_event_handle(Shell& shell, const ManagedState& state, const WindowEvent& event);

}  // namespace fennimar
