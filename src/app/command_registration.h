#pragma once
// Binds every command of the program into the registry. Each feature folder offers one
// register_* function; this is the one place that calls them all.

#include "ipc/invoke.h"

namespace fennimar {

void commands_register_all(CommandRegistry& registry);

}  // namespace fennimar
