#pragma once
// Adapters of the AI assistance's commands: providers, provider tests and the model-backed goal
// commands.

#include "ipc/invoke.h"

namespace fennimar {

void register_ai_commands(CommandRegistry& registry);

}  // namespace fennimar
