#pragma once
// Reads and writes of to-dos. The caller holds the Db lock for the whole call; an insert joins
// the caller's transaction when there is one (the batch insert).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sqlite.h"

namespace fennimar {

inline constexpr const char* TODO_COLUMNS =
    "id, goal_id, text, status, done_at, created_at, updated_at, deleted_at";

Result<Todo, DbError> todo_row_map(const Statement& row);
Result<std::optional<Todo>, DbError> todo_rows_next(Statement& st);

// Inserts an open item with a new sync id and reads it back.
Result<Todo, DbError> todo_repo_insert(Connection& conn, std::int64_t goal_id,
                                       const std::string& text, Instant now);
// Done stamps done_at with now; open clears it. Live items only.
Result<void, DbError> todo_repo_set_status(Connection& conn, std::int64_t id, bool done,
                                           Instant now);
Result<void, DbError> todo_repo_update_text(Connection& conn, std::int64_t id,
                                            const std::string& text, Instant now);
Result<void, DbError> todo_repo_soft_delete(Connection& conn, std::int64_t id, Instant now);
// The item whether live or deleted; none when no row has the id.
Result<std::optional<Todo>, DbError> todo_repo_get(Connection& conn, std::int64_t id);
// Live items of this goal row only: open before done, then oldest first.
Result<std::vector<Todo>, DbError> todo_repo_list_by_goal(Connection& conn, std::int64_t goal_id);
// Live open items of this goal row only.
Result<std::int64_t, DbError> todo_repo_count_open(Connection& conn, std::int64_t goal_id);

}  // namespace fennimar
