#pragma once

#include "ipc/invoke.h"

namespace fennimar {

// Binds the account and sync commands.
void register_sync_commands(CommandRegistry& registry);

}  // namespace fennimar
