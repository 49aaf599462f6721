#pragma once
// Binds the goal-tracking commands (goals, sub-goals, progress entries, to-dos) to their names.

#include "ipc/invoke.h"

namespace fennimar {

void register_goal_adapters(CommandRegistry& registry);

}  // namespace fennimar
