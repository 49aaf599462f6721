#pragma once
// The shell's facilities and hooks as start-up installs them: single instance, start at login,
// the set-up step and the window policy.

#include <string>

#include "common/result.h"
#include "runtime/managed_state.h"
#include "runtime/shell.h"

namespace fennimar {

// Whether this launch goes on, or a running instance took it over (the process then ends with
// status 0).
enum class Launch { Runs, HandedOver };

// Makes this process the running instance for its data folder, or hands this launch to the
// running one. Then registers the start-at-login facility (its entry starts this executable
// with "--autostart"; a failure there fails start-up with the line "运行程序失败: {}") and the
// desktop notifications.
Result<Launch> app_facilities_register(Shell& shell, ManagedState& state,
                                       const std::string& data_key);

void app_hooks_install(ShellHooks& hooks, ManagedState& state);

}  // namespace fennimar
