#pragma once
// The status machine of goals: which moves the user may make, and the labels its refusal shows.

#include <string>

#include "db/records.h"

namespace fennimar {

// "进行中", "挂起", "已完成", "已归档".
const char* goal_status_label(GoalStatus status);

// Whether a goal stored with `from` may be set to `to` (asking for the same status is refused).
bool goal_status_transition_allowed(GoalStatus from, GoalStatus to);

// "不允许从「{}」迁移到「{}」" with both labels.
std::string goal_status_refusal(GoalStatus from, GoalStatus to);

}  // namespace fennimar
