/*
 * Answers the read-only goal queries. Where a status filter is taken, it is parsed before the
 * lock; the repository is then read under a DbGuard that lives until the function returns, so
 * answers built from several reads come from one hold of the lock. Database errors pass through
 * db_text into the error string.
 */
#include "goals/goal_queries.h"

#include "common/text_trim.h"
#include "db/digest_unread.h"
#include "db/goal_repo.h"

namespace fennimar {
namespace {

// Two layers of result: a failure means an unknown word, while success holding nullopt means no
// filter. Callers must not treat that nullopt as an error.
Result<std::optional<GoalStatus>, std::string> status_filter_parse(
    const std::optional<std::string>& status) {
    if (!status) return std::optional<GoalStatus>();
    const std::string trimmed = text_trim(*status);
    if (trimmed.empty() || trimmed == "all") return std::optional<GoalStatus>();
    if (auto parsed = goal_status_parse(trimmed)) return parsed;
    return fail("非法状态:" + trimmed);
}

}  // namespace

Result<Goal, std::string> goal_get(Db& db, std::int64_t id) {
    DbGuard guard = FM_TRY(db_lock(db));
    return goal_require(guard.conn(), id);
}

Result<std::vector<GoalWithStats>, std::string> goal_list(
    Db& db, const std::optional<std::string>& status) {
    const auto filter = FM_TRY(status_filter_parse(status));
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(goal_repo_list_top(guard.conn(), filter));
}

Result<std::vector<GoalTree>, std::string> goal_list_with_subgoals(
    Db& db, const std::optional<std::string>& status) {
    const auto filter = FM_TRY(status_filter_parse(status));
    DbGuard guard = FM_TRY(db_lock(db));
    std::vector<GoalWithStats> top = FM_TRY(db_text(goal_repo_list_top(guard.conn(), filter)));
    std::vector<GoalTree> trees;
    trees.reserve(top.size());
    // Runs one sub-goal query per top-level goal, so 30 goals cost 31 queries under a single lock.
    // A failure in one of them drops the whole answer instead of returning a partial tree.
    for (GoalWithStats& goal : top) {
        std::vector<GoalWithStats> subs =
            FM_TRY(db_text(goal_repo_list_subgoals(guard.conn(), goal.goal.id)));
        // The goal is moved into the tree, so its id has to be read for the sub-goal query before
        // this line.
        trees.push_back(GoalTree{std::move(goal), std::move(subs)});
    }
    return trees;
}

Result<std::vector<GoalWithStats>, std::string> goal_subgoals(Db& db, std::int64_t parent_id) {
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(goal_repo_list_subgoals(guard.conn(), parent_id));
}

Result<GoalCounts, std::string> goal_counts(Db& db) {
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(goal_repo_counts(guard.conn()));
}

Result<SidebarState, std::string> sidebar_state(Db& db) {
    DbGuard guard = FM_TRY(db_lock(db));
    SidebarState state;
    state.counts = FM_TRY(db_text(goal_repo_counts(guard.conn())));
    state.unread = FM_TRY(db_text(digest_repo_count_unread(guard.conn())));
    return state;
}

}  // namespace fennimar
