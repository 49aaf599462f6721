#pragma once
// Reads and writes of progress entries. The caller holds the Db lock for the whole call. Insert
// and text change run in their own transaction together with the touch of the entry's goal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/error.h"
#include "db/records.h"
#include "db/sqlite.h"

namespace fennimar {

inline constexpr const char* PROGRESS_ENTRY_COLUMNS =
    "id, goal_id, raw_text, source, summary, summary_status, summary_generated_at, created_at, "
    "updated_at, deleted_at";

// One progress entry prepared for the weekly report.
struct ReportRow {
    std::int64_t top_goal_id = 0;
    std::string top_goal_title;
    std::optional<std::string> sub_goal_title;  // none for the top-level goal's own entries
    std::string raw_text;
    std::string created_at;
};

Result<ProgressEntry, DbError> progress_entry_row_map(const Statement& row);
Result<std::optional<ProgressEntry>, DbError> progress_entry_rows_next(Statement& st);

// Inserts (created_at = the given instant or now), touches the goal and its parent, commits,
// then reads the entry back.
Result<ProgressEntry, DbError> progress_repo_insert(Connection& conn, const NewProgressEntry& e,
                                                    Instant now);
// Replaces the text of a live entry and clears its summary; touches the entry's goal.
Result<void, DbError> progress_repo_update_text(Connection& conn, std::int64_t id,
                                                const std::string& raw_text, Instant now);
// The generated time is now for done, else NULL; an absent summary stores NULL.
Result<void, DbError> progress_repo_set_summary(Connection& conn, std::int64_t id,
                                                SummaryStatus status,
                                                const std::optional<std::string>& summary,
                                                Instant now);
Result<void, DbError> progress_repo_soft_delete(Connection& conn, std::int64_t id, Instant now);
// The entry whether live or deleted; none when no row has the id.
Result<std::optional<ProgressEntry>, DbError> progress_repo_get(Connection& conn, std::int64_t id);
// Live entries of this goal row only, newest first (created_at, then id).
Result<std::vector<ProgressEntry>, DbError> progress_repo_list_by_goal(Connection& conn,
                                                                       std::int64_t goal_id);
// Live entries under the given live top-level goals with start <= created_at < end (time
// texts), oldest first; no statement runs for an empty id list.
Result<std::vector<ReportRow>, DbError> progress_repo_report_rows(
    Connection& conn, const std::vector<std::int64_t>& goal_ids, const std::string& start,
    const std::string& end);

}  // namespace fennimar
