#pragma once
// What every goal-tracking command shares: its context, the Db lock with its message, the goal
// lookup, the change event and the error texts. A command checks its arguments before it locks,
// holds the lock only for its reads and writes, and emits after releasing it.

#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>

#include "runtime/emitter.h"
#include "runtime/summary_jobs.h"
#include "common/result.h"
#include "db/db.h"
#include "db/db_text.h"
#include "db/error.h"
#include "db/records.h"

namespace fennimar {

// The application handle as the writing commands need it. Read-only commands take Db alone.
struct CommandCtx {
    Db& db;
    Emitter& events;
    SummaryJobs& summary_jobs;
};

inline constexpr const char* kGoalMissing = "目标不存在";

// The live goal; "目标不存在" for a missing or soft-deleted one; a read failure's display text.
Result<Goal, std::string> goal_require(Connection& conn, std::int64_t id);

// "data-changed" with a null payload to every window; a failed emit is dropped.
void data_changed_emit(Emitter& events);

// The display text of a data-store failure.
std::string db_error_to_text(DbError e);
// SQLite's own text, without the "数据库错误: " prefix of the display text.
std::string sqlite_error_to_text(DbError e);

// The current UTC instant, read once per writing command.
Instant command_now();

}  // namespace fennimar
