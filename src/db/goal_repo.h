#pragma once
// Reads and writes of goal rows for goal tracking. The caller holds the Db lock for the whole
// call; nothing here locks or opens a transaction, so statements join the caller's transaction
// when there is one. Writes take `now` from the caller and stamp every column with it.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sqlite.h"

namespace fennimar {

inline constexpr const char* GOAL_COLUMNS =
    "id, title, description, status, due_date, last_activity_at, paused_at, completed_at, "
    "archived_at, created_at, updated_at, deleted_at, ai_summary, ai_summary_generated_at, "
    "ai_summary_status, parent_id";

// entry_count and latest_text, at positions 16 and 17 after GOAL_COLUMNS.
inline constexpr const char* GOAL_STATS_COLUMNS =
    "(SELECT COUNT(*) FROM progress_entry pe\n"
    "WHERE pe.goal_id = goal.id AND pe.deleted_at IS NULL), (SELECT pe.raw_text FROM "
    "progress_entry pe\n"
    "WHERE pe.goal_id = goal.id AND pe.deleted_at IS NULL\n"
    "ORDER BY pe.created_at DESC, pe.id DESC LIMIT 1)";

// Maps positions 0..15 of a GOAL_COLUMNS row; the two status columns are checked first.
Result<Goal, DbError> goal_row_map(const Statement& row);
// The next mapped row of a running query, none at its end.
Result<std::optional<Goal>, DbError> goal_rows_next(Statement& st);
Result<std::optional<GoalWithStats>, DbError> goal_stats_rows_next(Statement& st);

// The row whether live or deleted; none when no row has the id.
Result<std::optional<Goal>, DbError> goal_repo_get(Connection& conn, std::int64_t id);
// Inserts (status active, new sync id) and reads the row back.
Result<Goal, DbError> goal_repo_insert(Connection& conn, const NewGoal& goal, Instant now);
// Sets the status and its stamp (none for active); last activity moves to now.
Result<void, DbError> goal_repo_set_status(Connection& conn, std::int64_t id, GoalStatus status,
                                           Instant now);
// Replaces title, description and due date (absent clears); last activity stays.
Result<void, DbError> goal_repo_update_meta(Connection& conn, std::int64_t id,
                                            const std::string& title,
                                            const std::optional<std::string>& description,
                                            std::optional<Instant> due_date, Instant now);
// Marks the goal and then its live sub-goals deleted (two statements, no transaction here).
Result<void, DbError> goal_repo_soft_delete(Connection& conn, std::int64_t id, Instant now);
// True for a live goal without a parent; false for a sub-goal, a deleted or a missing id.
Result<bool, DbError> goal_repo_is_top_level(Connection& conn, std::int64_t id);
// Absent summary keeps the stored one; the generated time is now for done, else NULL.
Result<void, DbError> goal_repo_set_ai_summary(Connection& conn, std::int64_t id,
                                               const std::optional<std::string>& summary,
                                               SummaryStatus status, Instant now);
Result<void, DbError> goal_repo_set_ai_summary_status(Connection& conn, std::int64_t id,
                                                      SummaryStatus status, Instant now);
// Moves the last activity of the goal and of its live parent to now.
Result<void, DbError> goal_repo_touch(Connection& conn, std::int64_t id, Instant now);
// Live top-level goals with statistics, newest activity first, optionally of one status.
Result<std::vector<GoalWithStats>, DbError> goal_repo_list_top(Connection& conn,
                                                               std::optional<GoalStatus> status);
// Live active top-level goals without statistics, at most `limit`.
Result<std::vector<Goal>, DbError> goal_repo_list_active_top(Connection& conn, std::uint32_t limit);
// Live sub-goals of a parent (live or not) with statistics, newest activity first.
Result<std::vector<GoalWithStats>, DbError> goal_repo_list_subgoals(Connection& conn,
                                                                    std::int64_t parent_id);
// Live top-level goals per status.
Result<GoalCounts, DbError> goal_repo_counts(Connection& conn);

}  // namespace fennimar
