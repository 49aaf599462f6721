/*
 * Finds the rows that still have to be sent, turns them into push records and clears their dirty
 * flag once they are in step. The table kKinds ties each record kind to its SQL and row reader,
 * and collecting, scanning, loading one row and marking all go through it. Marking compares a
 * fresh read with what was pushed, so both must be built by the same reader from the same columns.
 * The sync cursor is kept here too, as text in the config table.
 */
#include "sync/dirty_rows.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string>

#include "db/settings.h"
#include "db/sync_id.h"
#include "sync/settings.h"

namespace fennimar {
namespace {

// The same columns whether all dirty rows are read or one row is read back for marking.
constexpr std::string_view kGoalSelect =
    "SELECT g.id, g.sync_id, g.title, g.description, g.status, g.due_date, g.last_activity_at, "
    "g.paused_at, g.completed_at, g.archived_at, g.created_at, g.updated_at, g.deleted_at, "
    "g.ai_summary, g.ai_summary_generated_at, g.ai_summary_status, p.sync_id "
    "FROM goal g LEFT JOIN goal p ON p.id = g.parent_id ";
// The plain JOIN drops an entry whose goal row is gone, whereas goals use a LEFT JOIN because a
// goal without a parent must still be sent.
constexpr std::string_view kProgressSelect =
    "SELECT e.id, e.sync_id, g.sync_id, e.raw_text, e.source, e.summary, e.summary_status, "
    "e.summary_generated_at, e.created_at, e.updated_at, e.deleted_at "
    "FROM progress_entry e JOIN goal g ON g.id = e.goal_id ";
constexpr std::string_view kTodoSelect =
    "SELECT t.id, t.sync_id, g.sync_id, t.text, t.status, t.done_at, t.created_at, t.updated_at, "
    "t.deleted_at FROM todo t JOIN goal g ON g.id = t.goal_id ";

// An empty column is sent as an explicit null, so the key is present in every payload.
WireJson opt(const std::optional<std::string>& v) { return v ? WireJson(*v) : WireJson(nullptr); }

// What every table's query shares: the row id in column 0, the sync id in column 1, and its own
// updated_at column.
Result<PushRecord, DbError> row_envelope(const Statement& st, PushRecord r, int updated_at,
                                         bool deleted) {
    r.id = FM_TRY(st.column_text(1));
    r.updated_at = FM_TRY(st.column_text(updated_at));
    r.row_id = FM_TRY(st.column_i64(0));
    r.deleted = deleted;
    return r;
}

// The column numbers follow the order of kGoalSelect, so a column added in its middle shifts every
// number after it. A deleted goal gets no payload, only the envelope.
Result<PushRecord, DbError> goal_row(const Statement& st) {
    PushRecord r;
    r.kind = sync_kind::kGoal;
    const auto deleted_at = FM_TRY(st.column_opt_text(12));
    if (!deleted_at) {
        WireJson p = WireJson::object();
        p["title"] = FM_TRY(st.column_text(2));
        p["description"] = opt(FM_TRY(st.column_opt_text(3)));
        p["status"] = FM_TRY(st.column_text(4));
        p["due_date"] = opt(FM_TRY(st.column_opt_text(5)));
        p["last_activity_at"] = FM_TRY(st.column_text(6));
        p["paused_at"] = opt(FM_TRY(st.column_opt_text(7)));
        p["completed_at"] = opt(FM_TRY(st.column_opt_text(8)));
        p["archived_at"] = opt(FM_TRY(st.column_opt_text(9)));
        p["created_at"] = FM_TRY(st.column_text(10));
        p["ai_summary"] = opt(FM_TRY(st.column_opt_text(13)));
        p["ai_summary_generated_at"] = opt(FM_TRY(st.column_opt_text(14)));
        p["ai_summary_status"] = FM_TRY(st.column_text(15));
        // The parent's sync id, not its row id, as row ids are local to one database; null for a
        // goal without a parent.
        p["parent"] = opt(FM_TRY(st.column_opt_text(16)));
        r.payload = std::move(p);
    }
    return row_envelope(st, std::move(r), 11, deleted_at.has_value());
}

// Numbers follow kProgressSelect, where column 2 is the goal's sync id. It is read as required
// text, so the goal must have its id before this runs.
Result<PushRecord, DbError> progress_row(const Statement& st) {
    PushRecord r;
    r.kind = sync_kind::kProgress;
    const auto deleted_at = FM_TRY(st.column_opt_text(10));
    if (!deleted_at) {
        WireJson p = WireJson::object();
        p["goal"] = FM_TRY(st.column_text(2));
        p["raw_text"] = FM_TRY(st.column_text(3));
        p["source"] = FM_TRY(st.column_text(4));
        p["summary"] = opt(FM_TRY(st.column_opt_text(5)));
        p["summary_status"] = FM_TRY(st.column_text(6));
        p["summary_generated_at"] = opt(FM_TRY(st.column_opt_text(7)));
        p["created_at"] = FM_TRY(st.column_text(8));
        r.payload = std::move(p);
    }
    return row_envelope(st, std::move(r), 9, deleted_at.has_value());
}

// Same shape as the other readers, numbered after kTodoSelect.
Result<PushRecord, DbError> todo_row(const Statement& st) {
    PushRecord r;
    r.kind = sync_kind::kTodo;
    const auto deleted_at = FM_TRY(st.column_opt_text(8));
    if (!deleted_at) {
        WireJson p = WireJson::object();
        p["goal"] = FM_TRY(st.column_text(2));
        p["text"] = FM_TRY(st.column_text(3));
        p["status"] = FM_TRY(st.column_text(4));
        p["done_at"] = opt(FM_TRY(st.column_opt_text(5)));
        p["created_at"] = FM_TRY(st.column_text(6));
        r.payload = std::move(p);
    }
    return row_envelope(st, std::move(r), 7, deleted_at.has_value());
}

using RowReader = Result<PushRecord, DbError> (*)(const Statement&);

// Stops at the first error, but rows handed to `each` before it stay handed over, so callers must
// drop what they gathered when this fails.
template <class Each>
Result<void, DbError> rows_each(Connection& conn, const std::string& sql, RowReader read,
                                Each each) {
    Statement st = FM_TRY(conn.prepare(sql));
    while (FM_TRY(st.step())) each(FM_TRY(read(st)));
    return {};
}

// Rows made before sync ids existed, or written by hand, would otherwise fail every sync with
// a NULL column error. Goals first: entries are sent with their goal's sync id.
Result<void, DbError> sync_ids_fill(Connection& conn, std::string_view table) {
    // The ids are gathered first and the statement is closed with its block, so the updates do not
    // change a table that is still being read.
    std::vector<std::int64_t> ids;
    {
        Statement st = FM_TRY(conn.prepare("SELECT id FROM " + std::string(table) +
                                           " WHERE sync_id IS NULL OR sync_id = ''"));
        while (FM_TRY(st.step())) ids.push_back(FM_TRY(st.column_i64(0)));
    }
    // Sets neither dirty nor updated_at: a clean row that gets its id here is not queued by this
    // statement.
    for (std::int64_t id : ids)
        FM_TRY(conn.execute("UPDATE " + std::string(table) + " SET sync_id = ?2 WHERE id = ?1", id,
                            sync_id_new()));
    return {};
}

// `alias` must be the name `select` gives its main table, since row_load and sync_dirty_any build
// their conditions from it.
struct KindSql {
    std::string_view kind;
    std::string_view table;
    std::string_view select;
    std::string_view alias;
    RowReader read;
};

// Goals stand first so that their sync ids are filled and their records sent before the entries
// that refer to them. dirty_each pairs its order clauses with this array by position.
constexpr KindSql kKinds[] = {
    {sync_kind::kGoal, "goal", kGoalSelect, "g", goal_row},
    {sync_kind::kProgress, "progress_entry", kProgressSelect, "e", progress_row},
    {sync_kind::kTodo, "todo", kTodoSelect, "t", todo_row},
};

const KindSql* kind_sql(std::string_view kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The payload is compared as well as the time, so an edit that left updated_at the same is still
// noticed.
bool same_content(const PushRecord& a, const PushRecord& b) {
    return a.id == b.id && a.updated_at == b.updated_at && a.deleted == b.deleted &&
           a.payload == b.payload;
}

// Every dirty row in the collection's order, each handed to `each` as it is read.
template <class Each>
Result<void, DbError> dirty_each(Connection& conn, Each each) {
    // All tables are filled before the first row is read, because an entry's query also reads its
    // goal's sync id. This writes, so even a mere scan needs a connection that may write.
    for (const auto& k : kKinds) FM_TRY_VOID(sync_ids_fill(conn, k.table));
    // One clause per entry of kKinds, in the same order. "IS NOT NULL" gives 0 for goals without a
    // parent, so goal 7 at the top comes before its child, goal 3, despite the higher id.
    const std::string_view order[] = {
        "WHERE g.dirty = 1 ORDER BY (g.parent_id IS NOT NULL), g.id",
        "WHERE e.dirty = 1 ORDER BY e.id",
        "WHERE t.dirty = 1 ORDER BY t.id",
    };
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        const KindSql& k = kKinds[i];
        FM_TRY_VOID(rows_each(conn, std::string(k.select) + std::string(order[i]), k.read, each));
    }
    return {};
}

// Does not ask for the dirty flag, so it also finds a row that has become clean; a row that is
// gone gives an empty optional, not an error.
Result<std::optional<PushRecord>, DbError> row_load(Connection& conn, const KindSql& k,
                                                    std::int64_t row_id) {
    Statement st = FM_TRY(conn.prepare_cached(std::string(k.select) + "WHERE " +
                                              std::string(k.alias) + ".id = ?1"));
    FM_TRY_VOID(st.bind(1, row_id));
    if (!FM_TRY(st.step())) return std::optional<PushRecord>();
    return std::optional<PushRecord>(FM_TRY(k.read(st)));
}

}  // namespace

// Holds every record with its full text in memory at once; sync_dirty_scan keeps only a small
// description of each.
Result<std::vector<PushRecord>, DbError> sync_dirty_collect(Connection& conn) {
    std::vector<PushRecord> out;
    FM_TRY_VOID(dirty_each(conn, [&](PushRecord r) { out.push_back(std::move(r)); }));
    return out;
}

// Size and hash of the serialized record stand in for its text. std::hash promises equal results
// only within one run of the program, so a DirtyRow must not be stored and compared later.
DirtyRow dirty_row_of(const PushRecord& r) {
    const KindSql* k = kind_sql(r.kind);
    const std::string text = wire_dump(push_record_serialize(r));
    return DirtyRow{k ? k->kind : std::string_view(), r.row_id, text.size(),
                    std::hash<std::string>{}(text), r.updated_at};
}

// Size and digest together speak for the content, so a row edited without a new updated_at is
// still told apart.
bool dirty_row_same(const DirtyRow& a, const DirtyRow& b) {
    return a.kind == b.kind && a.row_id == b.row_id && a.bytes == b.bytes &&
           a.digest == b.digest && a.updated_at == b.updated_at;
}

// Each record is dropped as soon as it is described, so only one full text is held at a time.
Result<std::vector<DirtyRow>, DbError> sync_dirty_scan(Connection& conn) {
    std::vector<DirtyRow> out;
    FM_TRY_VOID(dirty_each(conn, [&](PushRecord r) { out.push_back(dirty_row_of(r)); }));
    return out;
}

// Gives the row as it is now, which may differ from what the scan described; dirty_row_of on the
// result shows whether it does.
Result<std::optional<PushRecord>, DbError> sync_dirty_load(Connection& conn, const DirtyRow& row) {
    const KindSql* k = kind_sql(row.kind);
    if (!k) return std::optional<PushRecord>();
    return row_load(conn, *k, row.row_id);
}

// A row edited while its push was under way keeps its flag and goes out with a later run. If title
// A was pushed and the row now says B, the payloads differ and it is skipped, even within the same
// second.
Result<void, DbError> sync_rows_mark_clean(Connection& conn, const std::vector<PushRecord>& chunk) {
    for (const PushRecord& pushed : chunk) {
        const KindSql* k = kind_sql(pushed.kind);
        if (!k) continue;
        // Read the row back as it would be sent now: only an identical row is in step.
        const std::optional<PushRecord> now = FM_TRY(row_load(conn, *k, pushed.row_id));
        if (!now || !same_content(*now, pushed)) continue;
        // The time is checked once more in the statement itself, so a row that changed after the
        // read above is left dirty.
        FM_TRY(conn.execute("UPDATE " + std::string(k->table) +
                                " SET dirty = 0 WHERE id = ?1 AND updated_at = ?2",
                            pushed.row_id, pushed.updated_at));
    }
    return {};
}

Result<bool, DbError> sync_dirty_any(Connection& conn, std::span<const DirtyRow> held) {
    // The same joins as the collection: an entry whose goal row is gone can never be sent and
    // must not keep the loop syncing every 15 s.
    // Held rows are told apart by their change time only: an edit within the same second waits
    // for the interval, and the run then sends it as its content differs.
    for (const auto& k : kKinds) {
        const std::string a(k.alias);
        std::string sql = "SELECT " + a + ".id, " + a + ".updated_at FROM " + std::string(k.table) + " " + a;
        // The goal query already uses the alias g for its own table and needs no join.
        if (k.kind != sync_kind::kGoal) sql += " JOIN goal g ON g.id = " + a + ".goal_id";
        Statement st = FM_TRY(conn.prepare_cached(sql + " WHERE " + a + ".dirty = 1"));
        // The first waiting row that is not held settles the answer, so the remaining rows and
        // tables are not read.
        while (FM_TRY(st.step())) {
            const std::int64_t id = FM_TRY(st.column_i64(0));
            const auto updated_at = FM_TRY(st.column_opt_text(1));
            // A row without updated_at matches no held row and therefore counts as waiting.
            const bool is_held = std::any_of(held.begin(), held.end(), [&](const DirtyRow& h) {
                return h.kind == k.kind && h.row_id == id && updated_at && h.updated_at == *updated_at;
            });
            if (!is_held) return true;
        }
    }
    return false;
}

// Any text that is not wholly a number gives 0, the same as no stored value: "12x", an empty text
// and a number too large for 64 bits all do.
Result<std::int64_t, DbError> sync_cursor_get(Connection& conn) {
    const auto value = FM_TRY(config_get(conn, config_key::kSyncLastServerSeq));
    if (!value) return 0;
    std::string_view s = *value;
    // from_chars accepts no leading "+", so it is cut off here. The digit check then keeps "+-5"
    // from being read as -5, while "+42" gives 42.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() < '0' || s.front() > '9') return 0;
    }
    std::int64_t out = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || ptr != s.data() + s.size()) return 0;
    return out;
}

// Written as plain decimal text, which sync_cursor_get reads back to the same number.
Result<void, DbError> sync_cursor_set(Connection& conn, std::int64_t cursor) {
    return config_write(conn, config_key::kSyncLastServerSeq, std::to_string(cursor));
}

}  // namespace fennimar
