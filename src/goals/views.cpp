/*
 * Turns the composed goal answers into JSON; a tree extends the goal's own object with a subgoals
 * array, which stays an empty array when there are none.
 */
#include "goals/views.h"

namespace fennimar {

Json goal_tree_serialize(const GoalTree& tree) {
    Json obj = goal_with_stats_serialize(tree.goal);
    Json subgoals = Json::array();
    for (const GoalWithStats& sub : tree.subgoals)
        subgoals.push_back(goal_with_stats_serialize(sub));
    obj["subgoals"] = std::move(subgoals);
    return obj;
}

Json sidebar_state_to_json(const SidebarState& state) {
    Json obj = Json::object();
    obj["counts"] = goal_counts_serialize(state.counts);
    obj["unread"] = state.unread;
    return obj;
}

}  // namespace fennimar
