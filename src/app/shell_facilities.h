#pragma once
// The shell's facilities and hooks as start-up installs them: single instance, start at login,
// the set-up step and the window policy.

#include <string>

#include "runtime/managed_state.h"
#include "runtime/shell.h"

namespace fennimar {

// Makes this process the running instance for its data folder, or hands this launch to the
// running one and ends the process with status 0. Then registers the start-at-login facility
// (its entry starts this executable with "--autostart"); a failure there ends start-up.
void app_facilities_register(Shell& shell, ManagedState& state, const std::string& data_key);

void app_hooks_install(ShellHooks& hooks, ManagedState& state);

}  // namespace fennimar
