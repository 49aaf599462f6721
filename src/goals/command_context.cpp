/*
 * Shared helpers of the goal commands: finding a live goal, announcing a change, wording database
 * errors and reading the clock.
 */
#include "goals/command_context.h"

#include "db/goal_repo.h"
#include "db/time_text.h"

namespace fennimar {

Result<Goal, std::string> goal_require(Connection& conn, std::int64_t id) {
    auto row = goal_repo_get(conn, id);
    if (!row) return fail(db_error_display(row.error()));
    // The Result carries a read failure, the optional inside it a missing row.
    if (!*row || (*row)->deleted_at) return fail(std::string(kGoalMissing));
    return std::move(**row);
}

void data_changed_emit(Emitter& events) {
    events.emit_all("data-changed", nullptr);
}

std::string db_error_to_text(DbError e) {
    return db_error_display(e);
}

std::string sqlite_error_to_text(DbError e) {
    // e is this function's own object, so its text can be moved out.
    return std::move(e.text);
}

Instant command_now() {
    return time_now();
}

}  // namespace fennimar
