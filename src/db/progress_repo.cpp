/*
 * Stores progress entries as rows of progress_entry and turns rows back into ProgressEntry records
 * or report rows. Reads by id or goal share one column list and one positional decoder, so the two
 * must change together. Edits of existing rows set dirty = 1 and skip rows marked deleted; an edit
 * that matches no live row still succeeds. Insert and text change include the goal touch in their
 * transaction, while summary and deletion are single statements that leave the goal alone.
 */
#include "db/progress_repo.h"

#include "db/goal_repo.h"
#include "db/sync_id.h"
#include "db/time_text.h"

namespace fennimar {
namespace {

// The tail lands directly after the table name, so it must begin with a space or newline.
std::string select_entries(const char* tail) {
    return std::string("SELECT ") + PROGRESS_ENTRY_COLUMNS + " FROM progress_entry" + tail;
}

// The fetch order decides which fault of a broken row is reported; the views stay valid
// while this row is current.
Result<void, DbError> progress_entry_read(const Statement& row, ProgressEntry& e) {
    // Indexes 0 to 9 follow PROGRESS_ENTRY_COLUMNS. With NULL in both raw_text (2) and
    // summary_status (5) the error names index 5, because status is fetched first; an unknown
    // source text is reported only after columns 0 to 2 were read.
    const std::string_view source = FM_TRY(row.column_text_view(3));
    const std::string_view status = FM_TRY(row.column_text_view(5));
    e.id = FM_TRY(row.column_i64(0));
    e.goal_id = FM_TRY(row.column_i64(1));
    e.raw_text = FM_TRY(row.column_text(2));
    const auto parsed_source = progress_source_parse(source);
    if (!parsed_source) return fail(unknown_text_error(3, "source", source));
    e.source = *parsed_source;
    e.summary = FM_TRY(row.column_opt_text(4));
    const auto parsed_status = summary_status_parse(status);
    if (!parsed_status) return fail(unknown_text_error(5, "summary_status", status));
    e.summary_status = *parsed_status;
    e.summary_generated_at = FM_TRY(row.column_opt_text(6));
    e.created_at = FM_TRY(row.column_text(7));
    e.updated_at = FM_TRY(row.column_text(8));
    e.deleted_at = FM_TRY(row.column_opt_text(9));
    return {};
}

}  // namespace

Result<ProgressEntry, DbError> progress_entry_row_map(const Statement& row) {
    ProgressEntry e;
    FM_TRY_VOID(progress_entry_read(row, e));
    return e;
}

// Steps the statement itself, then decodes the row it lands on. A loop must stop at the first
// empty result: stepping a finished statement again makes SQLite restart the query.
Result<std::optional<ProgressEntry>, DbError> progress_entry_rows_next(Statement& st) {
    if (!FM_TRY(st.step())) return std::optional<ProgressEntry>();
    return std::optional<ProgressEntry>(FM_TRY(progress_entry_row_map(st)));
}

Result<ProgressEntry, DbError> progress_repo_insert(Connection& conn, const NewProgressEntry& e,
                                                    Instant now) {
    Transaction tx = FM_TRY(Transaction::begin(conn));
    const std::string now_text = time_format(now);
    const std::string created_text = e.created_at ? time_format(*e.created_at) : now_text;
    FM_TRY_VOID(conn.execute(
        "INSERT INTO progress_entry (goal_id, raw_text, source, created_at, updated_at, "
        "sync_id)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        e.goal_id, e.raw_text, to_text(e.source), created_text, now_text, sync_id_new()));
    // Taken before the goal is touched, since a later insert on this connection would replace the
    // value.
    const std::int64_t id = conn.last_insert_rowid();
    FM_TRY_VOID(goal_repo_touch(conn, e.goal_id, now));
    FM_TRY_VOID(tx.commit());
    // Runs after the commit, so a failure from here on is returned although the row is already
    // stored; retrying the call would insert a second entry.
    auto entry = FM_TRY(progress_repo_get(conn, id));
    if (!entry) {
        return fail(db_error_corrupt("刚插入的 progress_entry " + std::to_string(id) + " 不存在"));
    }
    return std::move(*entry);
}

Result<void, DbError> progress_repo_update_text(Connection& conn, std::int64_t id,
                                                const std::string& raw_text, Instant now) {
    Transaction tx = FM_TRY(Transaction::begin(conn));
    FM_TRY_VOID(
        conn.execute("UPDATE progress_entry\n"
                     "SET raw_text = ?2, updated_at = ?3, dirty = 1,\n"
                     "summary = NULL, summary_status = 'none', summary_generated_at = NULL\n"
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, raw_text, time_format(now)));
    // No deletion filter: editing a deleted entry still counts as activity on its goal.
    std::optional<std::int64_t> goal_id;
    {
        // The block ends this statement, still standing on its row, before the transaction
        // commits. An unknown id leaves goal_id empty: no goal is touched and the call still
        // succeeds.
        Statement st = FM_TRY(conn.prepare("SELECT goal_id FROM progress_entry WHERE id = ?1"));
        FM_TRY_VOID(st.bind(1, id));
        if (FM_TRY(st.step())) goal_id = FM_TRY(st.column_i64(0));
    }
    if (goal_id) FM_TRY_VOID(goal_repo_touch(conn, *goal_id, now));
    return tx.commit();
}

Result<void, DbError> progress_repo_set_summary(Connection& conn, std::int64_t id,
                                                SummaryStatus status,
                                                const std::optional<std::string>& summary,
                                                Instant now) {
    const std::string now_text = time_format(now);
    std::optional<std::string> generated;
    // Moving a finished summary back to Pending therefore erases its earlier generated time. The
    // summary text is overwritten too, so a caller that wants to keep it must pass it again.
    if (status == SummaryStatus::Done) generated = now_text;
    FM_TRY_VOID(conn.execute(
        "UPDATE progress_entry\n"
        "SET summary = ?2, summary_status = ?3, summary_generated_at = ?4, updated_at = ?5, "
        "dirty = 1\n"
        "WHERE id = ?1 AND deleted_at IS NULL",
        id, summary, to_text(status), generated, now_text));
    return {};
}

Result<void, DbError> progress_repo_soft_delete(Connection& conn, std::int64_t id, Instant now) {
    // The deleted_at test makes a repeated delete change nothing, which keeps the first deletion
    // time.
    FM_TRY_VOID(
        conn.execute("UPDATE progress_entry SET deleted_at = ?2, updated_at = ?2, dirty = 1\n"
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, time_format(now)));
    return {};
}

Result<std::optional<ProgressEntry>, DbError> progress_repo_get(Connection& conn, std::int64_t id) {
    Statement st = FM_TRY(conn.prepare(select_entries(" WHERE id = ?1")));
    FM_TRY_VOID(st.bind(1, id));
    return progress_entry_rows_next(st);
}

Result<std::vector<ProgressEntry>, DbError> progress_repo_list_by_goal(Connection& conn,
                                                                       std::int64_t goal_id) {
    // Built once; the same text is the key under which prepare_cached keeps the compiled
    // statement. The id tie-break fixes the order of entries with equal created_at.
    static const std::string sql = select_entries(
        "\nWHERE goal_id = ?1 AND deleted_at IS NULL\nORDER BY created_at DESC, id DESC");
    Statement st = FM_TRY(conn.prepare_cached(sql));
    FM_TRY_VOID(st.bind(1, goal_id));
    // Filled in place: a long history is thousands of rows, each worth two moves otherwise.
    std::vector<ProgressEntry> out;
    {
        // Sized once from the index alone (deleted entries counted too, so at most a little
        // over): growing a vector of thousands of records costs more than this count.
        Statement count =
            FM_TRY(conn.prepare_cached("SELECT COUNT(*) FROM progress_entry WHERE goal_id = ?1"));
        FM_TRY_VOID(count.bind(1, goal_id));
        if (FM_TRY(count.step()))
            out.reserve(static_cast<std::size_t>(FM_TRY(count.column_i64(0))));
    }
    while (FM_TRY(st.step())) FM_TRY_VOID(progress_entry_read(st, out.emplace_back()));
    return out;
}

Result<std::vector<ReportRow>, DbError> progress_repo_report_rows(
    Connection& conn, const std::vector<std::int64_t>& goal_ids, const std::string& start,
    const std::string& end) {
    std::vector<ReportRow> out;
    if (goal_ids.empty()) return out;
    std::string in_list;
    // SQLite numbers a bare ? one above the highest parameter so far. With ?1 and ?2 earlier in
    // the query, ids {7, 9} give "?,?" as parameters 3 and 4, which is the + 3 in the binding
    // loop; the IN list must stay behind them.
    for (std::size_t i = 0; i < goal_ids.size(); ++i) in_list += i == 0 ? "?" : ",?";
    // COALESCE picks the goal's parent, or the goal itself when it has none. An entry on goal 12
    // with parent 5 is reported under goal 5 with goal 12's title as sub-goal; one on goal 5
    // itself gets NULL there. Both joins demand live goals, so deleting either one hides the
    // entry. Times compare as text, so start and end must have the format of the stored
    // created_at.
    Statement st = FM_TRY(conn.prepare(
        "SELECT top.id, top.title,\n"
        "CASE WHEN g.parent_id IS NULL THEN NULL ELSE g.title END,\n"
        "p.raw_text, p.created_at\n"
        "FROM progress_entry p\n"
        "JOIN goal g ON g.id = p.goal_id AND g.deleted_at IS NULL\n"
        "JOIN goal top ON top.id = COALESCE(g.parent_id, g.id) AND top.deleted_at IS NULL\n"
        "WHERE p.deleted_at IS NULL\n"
        "AND p.created_at >= ?1 AND p.created_at < ?2\n"
        "AND top.id IN (" +
        in_list +
        ")\n"
        "ORDER BY p.created_at ASC, p.id ASC"));
    FM_TRY_VOID(st.bind(1, start));
    FM_TRY_VOID(st.bind(2, end));
    for (std::size_t i = 0; i < goal_ids.size(); ++i) {
        FM_TRY_VOID(st.bind(static_cast<int>(i) + 3, goal_ids[i]));
    }
    while (FM_TRY(st.step())) {
        ReportRow r;
        r.top_goal_id = FM_TRY(st.column_i64(0));
        r.top_goal_title = FM_TRY(st.column_text(1));
        r.sub_goal_title = FM_TRY(st.column_opt_text(2));
        r.raw_text = FM_TRY(st.column_text(3));
        r.created_at = FM_TRY(st.column_text(4));
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace fennimar
