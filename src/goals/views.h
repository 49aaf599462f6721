#pragma once
// Composed answers of the goal queries, with their JSON form: snake_case members in fixed
// order, every member written, null for an absent value.

#include <cstdint>
#include <vector>

#include "common/json.h"
#include "db/records.h"

namespace fennimar {

// A top-level goal with its statistics and its live sub-goals (newest activity first).
struct GoalTree {
    GoalWithStats goal;
    std::vector<GoalWithStats> subgoals;
};

// Goal counts with the number of reminder digests not yet dismissed.
struct SidebarState {
    GoalCounts counts;
    std::int64_t unread = 0;
};

// One flat object: the 16 goal members, entry_count, latest_text, then subgoals ([] when none).
Json goal_tree_serialize(const GoalTree& tree);
// counts (nested object), unread.
Json sidebar_state_to_json(const SidebarState& state);

inline Json to_json(const GoalTree& v) {
    return goal_tree_serialize(v);
}
inline Json to_json(const GoalCounts& v) {
    return goal_counts_serialize(v);
}
inline Json to_json(const SidebarState& v) {
    return sidebar_state_to_json(v);
}

}  // namespace fennimar
