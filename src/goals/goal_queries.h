#pragma once
// Read-only goal commands: they take Db alone, write nothing and emit nothing.
// Status filter (`status`): std::nullopt, "", white space or "all" mean every status;
// "active", "paused", "completed", "archived" (after trimming) filter; anything else answers
// "非法状态:{}" with the trimmed text, before the lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "goals/command_context.h"
#include "goals/views.h"
#include "common/result.h"
#include "db/records.h"

namespace fennimar {

// goal_get {id} -> Goal. Lock; "目标不存在".
Result<Goal, std::string> goal_get(Db& db, std::int64_t id);

// goal_list {status?} -> [GoalWithStats], live top-level goals, newest activity first.
Result<std::vector<GoalWithStats>, std::string> goal_list(Db& db,
                                                          const std::optional<std::string>& status);

// goal_list_with_subgoals {status?} -> [GoalTree]; the filter applies to top-level goals only.
Result<std::vector<GoalTree>, std::string> goal_list_with_subgoals(
    Db& db, const std::optional<std::string>& status);

// goal_subgoals {parentId} -> [GoalWithStats]; an unknown parent gives [].
Result<std::vector<GoalWithStats>, std::string> goal_subgoals(Db& db, std::int64_t parent_id);

// goal_counts {} -> GoalCounts of live top-level goals.
Result<GoalCounts, std::string> goal_counts(Db& db);

// sidebar_state {} -> SidebarState; both numbers from one hold of the lock.
Result<SidebarState, std::string> sidebar_state(Db& db);

}  // namespace fennimar
