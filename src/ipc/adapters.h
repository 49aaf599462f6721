#pragma once
// The adapters of each subsystem, bound into the registry by commands_register_all. Each
// subsystem adds one register_* function here and one call to it in adapters.cpp.

#include "ipc/invoke.h"

namespace fennimar {

void register_goal_adapters(CommandRegistry& registry);

}  // namespace fennimar
