#include "db/todo_repo.h"

#include "db/sync_id.h"
#include "db/time_text.h"

namespace fennimar {
namespace {

// The tail is appended as it stands, so it must begin with its own space or newline; values go in
// as bound parameters.
std::string select_todos(const char* tail) {
    return std::string("SELECT ") + TODO_COLUMNS + " FROM todo" + tail;
}

}  // namespace

Result<Todo, DbError> todo_row_map(const Statement& row) {
    Todo t;
    // Read first, so an unknown status is the error reported even if another column is bad too.
    t.status = FM_TRY(row.column_enum<TodoStatus>(3, todo_status_parse, "todo.status"));
    t.id = FM_TRY(row.column_i64(0));
    t.goal_id = FM_TRY(row.column_i64(1));
    t.text = FM_TRY(row.column_text(2));
    t.done_at = FM_TRY(row.column_opt_text(4));
    t.created_at = FM_TRY(row.column_text(5));
    t.updated_at = FM_TRY(row.column_text(6));
    t.deleted_at = FM_TRY(row.column_opt_text(7));
    return t;
}

// The end of the rows is an empty optional and a failure is an error, which lets a caller loop
// until empty without mixing up the two.
Result<std::optional<Todo>, DbError> todo_rows_next(Statement& st) {
    if (!FM_TRY(st.step())) return std::optional<Todo>();
    return std::optional<Todo>(FM_TRY(todo_row_map(st)));
}

Result<Todo, DbError> todo_repo_insert(Connection& conn, std::int64_t goal_id,
                                       const std::string& text, Instant now) {
    // ?3 is used twice, so a new item starts with equal created_at and updated_at. Status is not
    // listed and comes from the table's default.
    FM_TRY_VOID(
        conn.execute("INSERT INTO todo (goal_id, text, created_at, updated_at, sync_id) "
                     "VALUES (?1, ?2, ?3, ?3, ?4)",
                     goal_id, text, time_format(now), sync_id_new()));
    // Must be read before another insert on this connection replaces it.
    const std::int64_t id = conn.last_insert_rowid();
    auto row = FM_TRY(todo_repo_get(conn, id));
    if (!row) return fail(db_error_corrupt("刚插入的 todo " + std::to_string(id) + " 不存在"));
    return std::move(*row);
}

Result<void, DbError> todo_repo_set_status(Connection& conn, std::int64_t id, bool done,
                                           Instant now) {
    const std::string now_text = time_format(now);
    // Left empty when reopening, which binds NULL. Marking a done item done again moves its
    // done_at to the new time.
    std::optional<std::string> done_at;
    if (done) done_at = now_text;
    FM_TRY_VOID(
        conn.execute("UPDATE todo SET status = ?2, done_at = ?3, updated_at = ?4, dirty = 1\n"
                     "WHERE id = ?1 AND deleted_at IS NULL",
                     id, std::string_view(done ? "done" : "open"), done_at, now_text));
    return {};
}

Result<void, DbError> todo_repo_update_text(Connection& conn, std::int64_t id,
                                            const std::string& text, Instant now) {
    FM_TRY_VOID(conn.execute(
        "UPDATE todo SET text = ?2, updated_at = ?3, dirty = 1 WHERE id = ?1 AND deleted_at IS "
        "NULL",
        id, text, time_format(now)));
    return {};
}

Result<void, DbError> todo_repo_soft_delete(Connection& conn, std::int64_t id, Instant now) {
    // The deleted_at condition keeps the first deletion time when an item is deleted twice.
    FM_TRY_VOID(conn.execute(
        "UPDATE todo SET deleted_at = ?2, updated_at = ?2, dirty = 1 WHERE id = ?1 AND "
        "deleted_at IS NULL",
        id, time_format(now)));
    return {};
}

Result<std::optional<Todo>, DbError> todo_repo_get(Connection& conn, std::int64_t id) {
    Statement st = FM_TRY(conn.prepare(select_todos(" WHERE id = ?1")));
    FM_TRY_VOID(st.bind(1, id));
    return todo_rows_next(st);
}

Result<std::vector<Todo>, DbError> todo_repo_list_by_goal(Connection& conn, std::int64_t goal_id) {
    // The comparison yields 0 for open and 1 for done, which puts open items first. Times hold
    // whole seconds, so id settles the order of items created within the same second.
    Statement st =
        FM_TRY(conn.prepare(select_todos("\nWHERE goal_id = ?1 AND deleted_at IS NULL\n"
                                         "ORDER BY (status = 'done'), created_at ASC, id ASC")));
    FM_TRY_VOID(st.bind(1, goal_id));
    std::vector<Todo> out;
    while (auto row = FM_TRY(todo_rows_next(st))) out.push_back(std::move(*row));
    return out;
}

Result<std::int64_t, DbError> todo_repo_count_open(Connection& conn, std::int64_t goal_id) {
    Statement st = FM_TRY(conn.prepare(
        "SELECT COUNT(*) FROM todo WHERE goal_id = ?1 AND deleted_at IS NULL AND status = 'open'"));
    FM_TRY_VOID(st.bind(1, goal_id));
    // COUNT(*) gives one row even when nothing matches, so zero arrives as a value and a missing
    // row is an error.
    if (!FM_TRY(st.step())) return fail(db_error_no_rows());
    return st.column_i64(0);
}

}  // namespace fennimar
