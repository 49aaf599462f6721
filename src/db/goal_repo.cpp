/*
 * Stores goals as rows of the goal table and reads them back as records. Reads build their SELECT
 * from the shared column lists, step the statement and map each row by position, so the column
 * order and the mappers must change together. Updates skip deleted rows and set dirty = 1 along
 * with the new values. An update that matches no row still counts as success, so a caller who
 * needs to know whether the goal exists has to ask separately.
 */
#include "db/goal_repo.h"

#include <string>

#include "db/sync_id.h"
#include "db/time_text.h"

namespace fennimar {
namespace {

// Head and tail are joined with nothing between them, so the caller supplies the FROM clause and
// the spaces or newlines around it.
std::string with_columns(const char* head, const char* tail) {
    return std::string("SELECT ") + GOAL_COLUMNS + head + tail;
}

// The statistics subqueries refer to goal.id, so the outer table must keep the name goal, without
// an alias.
std::string with_stats(const char* tail) {
    return std::string("SELECT ") + GOAL_COLUMNS + ", " + GOAL_STATS_COLUMNS + " FROM goal\n" +
           tail;
}

std::optional<std::string> time_opt(std::optional<Instant> t) {
    if (!t) return std::nullopt;
    return time_format(*t);
}

// Drains the statement from its current position, so parameters must be bound before the call. A
// failure on a later row drops the rows gathered so far and returns the error alone.
Result<std::vector<GoalWithStats>, DbError> collect_stats(Statement& st) {
    std::vector<GoalWithStats> out;
    while (auto row = FM_TRY(goal_stats_rows_next(st))) out.push_back(std::move(*row));
    return out;
}

// Sets `assignments` (with dirty = 1) on the live goal ?1, then, only when that succeeded, on
// the live rows that `related_where` selects; ?2 is now as time text in both.
Result<void, DbError> update_goal_then_related(Connection& conn, const char* assignments,
                                               const char* related_where, std::int64_t id,
                                               Instant now) {
    const std::string now_text = time_format(now);
    // Both statements share this head, so `assignments` may use no parameter but ?1 and ?2. For a
    // soft delete it reads "UPDATE goal SET deleted_at = ?2, updated_at = ?2, dirty = 1", then
    // WHERE.
    const std::string head = std::string("UPDATE goal SET ") + assignments + ", dirty = 1\nWHERE ";
    FM_TRY_VOID(conn.execute(head + "id = ?1 AND deleted_at IS NULL", id, now_text));
    // Runs even when the first update matched no row, since a match count is not checked.
    FM_TRY_VOID(conn.execute(head + related_where, id, now_text));
    return {};
}

}  // namespace

Result<Goal, DbError> goal_row_map(const Statement& row) {
    Goal g;
    // Positions follow GOAL_COLUMNS, not the order of the fields: ai_summary_status sits at 14,
    // after the generated time at 13. Inserting a column in the middle of that list shifts the
    // indexes here and in goal_stats_rows_next.
    g.status = FM_TRY(row.column_enum<GoalStatus>(3, goal_status_parse, "goal.status"));
    g.ai_summary_status =
        FM_TRY(row.column_enum<SummaryStatus>(14, summary_status_parse, "goal.ai_summary_status"));
    g.id = FM_TRY(row.column_i64(0));
    g.title = FM_TRY(row.column_text(1));
    g.description = FM_TRY(row.column_opt_text(2));
    g.due_date = FM_TRY(row.column_opt_text(4));
    g.last_activity_at = FM_TRY(row.column_text(5));
    g.paused_at = FM_TRY(row.column_opt_text(6));
    g.completed_at = FM_TRY(row.column_opt_text(7));
    g.archived_at = FM_TRY(row.column_opt_text(8));
    g.created_at = FM_TRY(row.column_text(9));
    g.updated_at = FM_TRY(row.column_text(10));
    g.deleted_at = FM_TRY(row.column_opt_text(11));
    g.ai_summary = FM_TRY(row.column_opt_text(12));
    g.ai_summary_generated_at = FM_TRY(row.column_opt_text(13));
    g.parent_id = FM_TRY(row.column_opt_i64(15));
    return g;
}

Result<std::optional<Goal>, DbError> goal_rows_next(Statement& st) {
    // The end of the rows is a successful empty optional, which callers can tell apart from a
    // failed step.
    if (!FM_TRY(st.step())) return std::optional<Goal>();
    return std::optional<Goal>(FM_TRY(goal_row_map(st)));
}

Result<std::optional<GoalWithStats>, DbError> goal_stats_rows_next(Statement& st) {
    if (!FM_TRY(st.step())) return std::optional<GoalWithStats>();
    GoalWithStats g;
    g.goal = FM_TRY(goal_row_map(st));
    // GOAL_COLUMNS fills positions 0 to 15, so the statistics start at 16. A goal without live
    // entries has count 0 and a NULL latest text, hence the optional read.
    g.entry_count = FM_TRY(st.column_i64(16));
    g.latest_text = FM_TRY(st.column_opt_text(17));
    return std::optional<GoalWithStats>(std::move(g));
}

// There is no filter on deleted_at, so a caller who wants live goals must check that field.
Result<std::optional<Goal>, DbError> goal_repo_get(Connection& conn, std::int64_t id) {
    Statement st = FM_TRY(conn.prepare(with_columns(" FROM goal WHERE id = ?1", "")));
    FM_TRY_VOID(st.bind(1, id));
    return goal_rows_next(st);
}

Result<Goal, DbError> goal_repo_insert(Connection& conn, const NewGoal& goal, Instant now) {
    const std::string now_text = time_format(now);
    // Status and dirty are left to the column defaults, 'active' and 1. Using ?5 three times gives
    // last activity, creation and update the same instant.
    FM_TRY_VOID(
        conn.execute("INSERT INTO goal (title, description, due_date, parent_id, last_activity_at, "
                     "created_at, updated_at, sync_id)\n"
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?5, ?6)",
                     goal.title, goal.description, time_opt(goal.due_date), goal.parent_id,
                     now_text, sync_id_new()));
    // Must be read before another insert on this connection, which would replace the value. The
    // caller's Db lock keeps other threads from doing so in between.
    const std::int64_t id = conn.last_insert_rowid();
    auto row = FM_TRY(goal_repo_get(conn, id));
    if (!row) return fail(db_error_corrupt("刚插入的 goal " + std::to_string(id) + " 不存在"));
    return std::move(*row);
}

Result<void, DbError> goal_repo_set_status(Connection& conn, std::int64_t id, GoalStatus status,
                                           Instant now) {
    // A column name cannot be a bound parameter, so it is picked from fixed literals and joined
    // into the SQL. Paused, for example, gives "SET status = ?2, paused_at = ?3, last_activity_at
    // = ?3, ...".
    const char* stamp = nullptr;
    switch (status) {
        case GoalStatus::Active:
            // Going back to active leaves the earlier paused, completed and archived stamps as
            // they were.
            break;
        case GoalStatus::Paused:
            stamp = "paused_at";
            break;
        case GoalStatus::Completed:
            stamp = "completed_at";
            break;
        case GoalStatus::Archived:
            stamp = "archived_at";
            break;
    }
    std::string sql = "UPDATE goal SET status = ?2, ";
    if (stamp != nullptr) sql += std::string(stamp) + " = ?3, ";
    sql +=
        "last_activity_at = ?3, updated_at = ?3, dirty = 1\nWHERE id = ?1 AND deleted_at IS NULL";
    FM_TRY_VOID(conn.execute(sql, id, to_text(status), time_format(now)));
    return {};
}

Result<void, DbError> goal_repo_update_meta(Connection& conn, std::int64_t id,
                                            const std::string& title,
                                            const std::optional<std::string>& description,
                                            std::optional<Instant> due_date, Instant now) {
    FM_TRY_VOID(conn.execute(
        "UPDATE goal SET title = ?2, description = ?3, due_date = ?4, updated_at = ?5, dirty = 1\n"
        "WHERE id = ?1 AND deleted_at IS NULL",
        id, title, description, time_opt(due_date), time_format(now)));
    return {};
}

Result<void, DbError> goal_repo_soft_delete(Connection& conn, std::int64_t id, Instant now) {
    // The live filter on sub-goals keeps the deletion time of those that were deleted earlier.
    return update_goal_then_related(conn, "deleted_at = ?2, updated_at = ?2",
                                    "parent_id = ?1 AND deleted_at IS NULL", id, now);
}

Result<bool, DbError> goal_repo_is_top_level(Connection& conn, std::int64_t id) {
    Statement st =
        FM_TRY(conn.prepare("SELECT parent_id FROM goal WHERE id = ?1 AND deleted_at IS NULL"));
    FM_TRY_VOID(st.bind(1, id));
    // A missing or deleted id gives no row; without this check it could not be told from a goal
    // whose parent_id is NULL.
    if (!FM_TRY(st.step())) return false;
    return st.column_is_null(0);
}

Result<void, DbError> goal_repo_set_ai_summary(Connection& conn, std::int64_t id,
                                               const std::optional<std::string>& summary,
                                               SummaryStatus status, Instant now) {
    const std::string now_text = time_format(now);
    std::optional<std::string> generated;
    // For any other status the generated time stays absent and is written as NULL, even when
    // COALESCE keeps the old summary. Setting pending without a summary thus leaves the old text
    // in place but clears its time.
    if (status == SummaryStatus::Done) generated = now_text;
    FM_TRY_VOID(
        conn.execute("UPDATE goal\n"
                     "SET ai_summary = COALESCE(?2, ai_summary),\n"
                     "ai_summary_status = ?3,\n"
                     "ai_summary_generated_at = ?4,\n"
                     "updated_at = ?5,\n"
                     "dirty = 1\n"
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, summary, to_text(status), generated, now_text));
    return {};
}

// Leaves the summary and its generated time alone, unlike goal_repo_set_ai_summary, which rewrites
// the time on each call.
Result<void, DbError> goal_repo_set_ai_summary_status(Connection& conn, std::int64_t id,
                                                      SummaryStatus status, Instant now) {
    FM_TRY_VOID(
        conn.execute("UPDATE goal SET ai_summary_status = ?2, updated_at = ?3, dirty = 1\n"
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, to_text(status), time_format(now)));
    return {};
}

Result<void, DbError> goal_repo_touch(Connection& conn, std::int64_t id, Instant now) {
    // For a top-level goal the subquery gives NULL, and id = NULL matches no row, so the second
    // update changes nothing.
    return update_goal_then_related(
        conn, "last_activity_at = ?2, updated_at = ?2",
        "id = (SELECT parent_id FROM goal WHERE id = ?1) AND deleted_at IS NULL", id, now);
}

Result<std::vector<GoalWithStats>, DbError> goal_repo_list_top(Connection& conn,
                                                               std::optional<GoalStatus> status) {
    // Without a status the query has no ?1, so the two cases need separate SQL. Ordering by id
    // after last activity keeps goals with equal times in a stable order, newest id first.
    if (!status) {
        Statement st =
            FM_TRY(conn.prepare(with_stats("WHERE deleted_at IS NULL AND parent_id IS NULL\n"
                                           "ORDER BY last_activity_at DESC, id DESC")));
        return collect_stats(st);
    }
    Statement st = FM_TRY(
        conn.prepare(with_stats("WHERE deleted_at IS NULL AND parent_id IS NULL AND status = ?1\n"
                                "ORDER BY last_activity_at DESC, id DESC")));
    FM_TRY_VOID(st.bind(1, to_text(*status)));
    return collect_stats(st);
}

Result<std::vector<Goal>, DbError> goal_repo_list_active_top(Connection& conn,
                                                             std::uint32_t limit) {
    Statement st = FM_TRY(conn.prepare(
        with_columns(" FROM goal\n",
                     "WHERE deleted_at IS NULL AND parent_id IS NULL AND status = 'active'\n"
                     "ORDER BY last_activity_at DESC, id DESC LIMIT ?1")));
    // Widening from 32 unsigned to 64 signed bits keeps the limit from turning negative, which
    // SQLite would read as no limit. A limit of 0 gives an empty list.
    FM_TRY_VOID(st.bind(1, std::int64_t{limit}));
    std::vector<Goal> out;
    while (auto row = FM_TRY(goal_rows_next(st))) out.push_back(std::move(*row));
    return out;
}

Result<std::vector<GoalWithStats>, DbError> goal_repo_list_subgoals(Connection& conn,
                                                                    std::int64_t parent_id) {
    // Run once per top-level goal on every list refresh.
    static const std::string sql = with_stats(
        "WHERE deleted_at IS NULL AND parent_id = ?1\nORDER BY last_activity_at DESC, id DESC");
    // The text is built once and stays the same between calls, so the cached statement can be
    // found again; the parent id varies through the binding alone.
    Statement st = FM_TRY(conn.prepare_cached(sql));
    FM_TRY_VOID(st.bind(1, parent_id));
    return collect_stats(st);
}

Result<GoalCounts, DbError> goal_repo_counts(Connection& conn) {
    Statement st =
        FM_TRY(conn.prepare("SELECT status, COUNT(*) FROM goal\n"
                            "WHERE deleted_at IS NULL AND parent_id IS NULL GROUP BY status"));
    // GROUP BY gives no row for a status without goals, so such a count keeps its initial value.
    // Rows (active, 3) and (paused, 1) add 4 to `all` and set two of the fields.
    GoalCounts counts;
    while (FM_TRY(st.step())) {
        const std::string status = FM_TRY(st.column_text(0));
        const std::int64_t n = FM_TRY(st.column_i64(1));
        counts.all += n;
        if (status == "active")
            counts.active = n;
        else if (status == "paused")
            counts.paused = n;
        else if (status == "completed")
            counts.completed = n;
        else if (status == "archived")
            counts.archived = n;
    }
    return counts;
}

}  // namespace fennimar
