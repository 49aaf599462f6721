/*
 * Brings a database file up to the schema version this program expects. db_migrate reads
 * user_version, refuses a newer file or an unversioned one holding unknown tables, then runs the
 * scripts above the stored version in ascending order. The scripts and the new version number
 * share one transaction, so a failure part-way leaves the file at its old version. Failures come
 * back with the Migration kind. Files in use may already have run a script, so a schema change
 * belongs in a new one at the end of the list.
 */
#include "db/migrations.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

namespace fennimar {
namespace {

// The CHECK lists must match the texts the program writes for these columns; a value outside them
// makes the insert or update fail. The partial index on due_date leaves out goals that have none.
constexpr std::string_view kV1 = R"sql(
CREATE TABLE goal (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    description TEXT,
    status TEXT NOT NULL DEFAULT 'active'
        CHECK (status IN ('active','paused','completed','archived')),
    due_date TEXT,
    last_activity_at TEXT NOT NULL,
    paused_at TEXT,
    completed_at TEXT,
    archived_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX idx_goal_status ON goal(status);
CREATE INDEX idx_goal_last_activity_at ON goal(last_activity_at);
CREATE INDEX idx_goal_due_date ON goal(due_date) WHERE due_date IS NOT NULL;
CREATE INDEX idx_goal_status_paused_at ON goal(status, paused_at);
CREATE TABLE progress_entry (
    id INTEGER PRIMARY KEY,
    goal_id INTEGER NOT NULL REFERENCES goal(id),
    raw_text TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'main_window'
        CHECK (source IN ('quick_capture','main_window')),
    summary TEXT,
    summary_status TEXT NOT NULL DEFAULT 'none'
        CHECK (summary_status IN ('none','pending','done','failed')),
    summary_generated_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX idx_progress_entry_goal_created ON progress_entry(goal_id, created_at);
CREATE TABLE provider_config (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    provider_type TEXT NOT NULL
        CHECK (provider_type IN ('openai','deepseek','qwen','glm','kimi','openai_compatible','anthropic')),
    base_url TEXT NOT NULL,
    model TEXT NOT NULL,
    api_key_ref TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);
CREATE TABLE app_config (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// Where foreign keys are enforced, deleting a digest removes its items, while deleting a goal row
// that an item still names is refused. Soft-deleting a goal keeps its row and so is not affected.
constexpr std::string_view kV2 = R"sql(
CREATE TABLE digest (
    id INTEGER PRIMARY KEY,
    generated_at TEXT NOT NULL,
    trigger_type TEXT NOT NULL DEFAULT 'scheduled'
        CHECK (trigger_type IN ('scheduled','catchup','manual')),
    status TEXT NOT NULL DEFAULT 'generated'
        CHECK (status IN ('generated','shown','dismissed')),
    item_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE INDEX idx_digest_status ON digest(status);
CREATE INDEX idx_digest_generated_at ON digest(generated_at);
CREATE TABLE digest_item (
    id INTEGER PRIMARY KEY,
    digest_id INTEGER NOT NULL REFERENCES digest(id) ON DELETE CASCADE,
    goal_id INTEGER NOT NULL REFERENCES goal(id),
    reason TEXT NOT NULL
        CHECK (reason IN ('idle_too_long','due_soon','overdue','paused_too_long')),
    detail TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX idx_digest_item_digest ON digest_item(digest_id);
)sql";

// SQLite accepts a NOT NULL column in ADD COLUMN when it has a non-NULL default, so existing goals
// start with summary status 'none'. They get a NULL parent_id, which makes them top-level.
constexpr std::string_view kV3 = R"sql(
CREATE TABLE todo (
    id INTEGER PRIMARY KEY,
    goal_id INTEGER NOT NULL REFERENCES goal(id),
    text TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open','done')),
    done_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX idx_todo_goal ON todo(goal_id, status);
ALTER TABLE goal ADD COLUMN ai_summary TEXT;
ALTER TABLE goal ADD COLUMN ai_summary_generated_at TEXT;
ALTER TABLE goal ADD COLUMN ai_summary_status TEXT NOT NULL DEFAULT 'none'
    CHECK (ai_summary_status IN ('none','pending','done','failed'));
ALTER TABLE goal ADD COLUMN parent_id INTEGER REFERENCES goal(id);
CREATE INDEX idx_goal_parent ON goal(parent_id) WHERE parent_id IS NOT NULL;
)sql";

// The same UUID v4 expression for every table; SQLite evaluates it per row.
#define FM_SYNC_ID_EXPR                                                                     \
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "                     \
    "substr(hex(randomblob(2)),2) || '-' || substr('89ab', (abs(random()) % 4) + 1, 1) || " \
    "substr(hex(randomblob(2)),2) || '-' || hex(randomblob(6)))"

// ADD COLUMN can take neither UNIQUE nor a random default, so sync_id is added empty, filled by
// the UPDATE and then given its unique index. The expression yields 8-4-4-4-12 hex digits: substr
// drops one of four digits to make room for the version digit 4 and for a variant digit, picked
// from '89ab' at position 1 to 4. Existing rows take the default dirty = 1.
constexpr std::string_view kV4 =
    "ALTER TABLE goal ADD COLUMN sync_id TEXT;\n"
    "ALTER TABLE goal ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1;\n"
    "UPDATE goal SET sync_id = " FM_SYNC_ID_EXPR
    ";\n"
    "CREATE UNIQUE INDEX idx_goal_sync_id ON goal(sync_id);\n"
    "CREATE INDEX idx_goal_dirty ON goal(dirty) WHERE dirty = 1;\n"
    "ALTER TABLE progress_entry ADD COLUMN sync_id TEXT;\n"
    "ALTER TABLE progress_entry ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1;\n"
    "UPDATE progress_entry SET sync_id = " FM_SYNC_ID_EXPR
    ";\n"
    "CREATE UNIQUE INDEX idx_progress_entry_sync_id ON progress_entry(sync_id);\n"
    "CREATE INDEX idx_progress_entry_dirty ON progress_entry(dirty) WHERE dirty = 1;\n"
    "ALTER TABLE todo ADD COLUMN sync_id TEXT;\n"
    "ALTER TABLE todo ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1;\n"
    "UPDATE todo SET sync_id = " FM_SYNC_ID_EXPR
    ";\n"
    "CREATE UNIQUE INDEX idx_todo_sync_id ON todo(sync_id);\n"
    "CREATE INDEX idx_todo_dirty ON todo(dirty) WHERE dirty = 1;\n"
    "CREATE TABLE sync_orphan (\n"
    "    sync_id TEXT PRIMARY KEY,\n"
    "    kind TEXT NOT NULL,\n"
    "    record TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL\n"
    ");\n";

#undef FM_SYNC_ID_EXPR

// A parked record names the goal it waits for (a progress entry's or to-do's goal, a sub-goal's
// parent), so a merge retries only the records whose goal its page brought, by the index.
constexpr std::string_view kV5 =
    "ALTER TABLE sync_orphan ADD COLUMN waits_for TEXT NOT NULL DEFAULT '';\n"
    "UPDATE sync_orphan SET waits_for = coalesce(CASE WHEN json_valid(record) THEN ("
    "SELECT CASE WHEN json_type(record, m.path) = 'text' THEN json_extract(record, m.path) END "
    "FROM (SELECT CASE kind WHEN 'goal' THEN '$.payload.parent' ELSE '$.payload.goal' END "
    "AS path) m) END, '');\n"
    "CREATE INDEX idx_sync_orphan_waits_for ON sync_orphan(waits_for);\n";

// Must stay in ascending order, since db_migrate runs the entries as listed and later scripts
// alter tables that earlier ones create.
constexpr Migration kMigrations[] = {{1, kV1}, {2, kV2}, {3, kV3}, {4, kV4}, {5, kV5}};

// Runs a script statement by statement so a failure can name the statement that failed.
Result<void, DbError> run_script(Connection& conn, const Migration& m) {
    const char* p = m.sql.data();
    // The view's size marks the end, so the loop does not depend on a terminating zero.
    const char* end = m.sql.data() + m.sql.size();
    while (p < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // Compiles the first statement in the remaining text and sets tail just past it. Later
        // statements are compiled after the earlier ones have run, which they need: an index on a
        // new column cannot compile before the column exists.
        int rc = sqlite3_prepare_v2(conn.raw(), p, static_cast<int>(end - p), &raw, &tail);
        // Copied for the failure message; without a tail the whole remainder stands in for the
        // statement.
        std::string sql(p, tail != nullptr ? tail : end);
        std::string message;
        bool failed = rc != SQLITE_OK;
        if (failed) {
            // Read at once, because a later call on the connection may replace the message.
            message = sqlite3_errmsg(conn.raw());
        } else if (raw != nullptr) {
            // A null raw with SQLITE_OK means the text held no statement, as with the newline
            // after a script's last semicolon. The Statement's scope ends before the next one is
            // compiled.
            Statement st(raw, conn.raw());
            if (auto r = st.run(); !r) {
                failed = true;
                message = std::move(r).error().text;
            }
        }
        // The text after a previous semicolon starts with a newline, which is trimmed so that the
        // quoted SQL begins at its first word.
        if (failed) {
            while (!sql.empty() && (sql.front() == '\n' || sql.front() == ' ')) sql.erase(0, 1);
            return fail(db_error_migration("version " + std::to_string(m.version) + ": " + message +
                                           " in `" + sql + "`"));
        }
        // No tail, or one that did not move, would compile the same text again without end.
        if (tail == nullptr || tail == p) break;
        p = tail;
    }
    return {};
}

// Keeps the text but drops the SQLite code, so the display shows the migration prefix whichever
// step failed.
DbError as_migration(DbError e) {
    return db_error_migration(std::move(e.text));
}

// The tables the scripts create. At version 0 a file holding any other table belongs to some
// other program: migrating it would write our schema into that program's data.
constexpr std::string_view kOwnTables[] = {"goal",       "progress_entry", "provider_config",
                                           "app_config", "digest",         "digest_item",
                                           "todo",       "sync_orphan"};

// Gives the first unknown table or view by name, or none. The escaped underscore limits the
// exclusion to names starting with "sqlite_", which SQLite reserves for itself; a table called
// sqlitex would still be reported.
Result<std::optional<std::string>, DbError> foreign_table(Connection& conn) {
    Statement st = FM_TRY(conn.prepare(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    while (FM_TRY(st.step())) {
        std::string name = FM_TRY(st.column_text(0));
        if (std::find(std::begin(kOwnTables), std::end(kOwnTables), name) == std::end(kOwnTables))
            return std::optional<std::string>(std::move(name));
    }
    return std::optional<std::string>();
}

}  // namespace

std::span<const Migration> db_migrations() {
    return kMigrations;
}

// A database that was never given a version reads as 0, which db_migrate takes as new. SQLite
// keeps this value as a 32-bit integer, so the cast loses nothing.
Result<int, DbError> db_schema_version(Connection& conn) {
    Statement st = FM_TRY(conn.prepare("PRAGMA user_version"));
    if (!FM_TRY(st.step())) return fail(db_error_no_rows());
    return static_cast<int>(FM_TRY(st.column_i64(0)));
}

Result<void, DbError> db_migrate(Connection& conn) {
    auto version = db_schema_version(conn);
    if (!version) return fail(as_migration(std::move(version).error()));
    // The usual start ends here, before a transaction is opened.
    if (*version == kSchemaVersion) return {};
    // A newer program may have changed the schema in ways this one does not know, so the file is
    // left untouched.
    if (*version > kSchemaVersion) {
        return fail(db_error_migration("database schema version " + std::to_string(*version) +
                                       " is newer than this program's " +
                                       std::to_string(kSchemaVersion)));
    }
    // Checked before the transaction begins and at version 0 alone, since a higher number means
    // that scripts have already run here. An empty file has no tables and passes.
    if (*version == 0) {
        auto foreign = foreign_table(conn);
        if (!foreign) return fail(as_migration(std::move(foreign).error()));
        if (*foreign)
            return fail(db_error_migration("database without a schema version holds table `" +
                                           **foreign + "`, which is not ours"));
    }
    // SQLite can roll back CREATE and ALTER statements like other writes, so one transaction
    // covers all the scripts.
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(as_migration(std::move(tx).error()));
    for (const Migration& m : kMigrations) {
        // A file at version 3 skips entries 1 to 3 and runs 4 and 5.
        if (m.version <= *version) continue;
        FM_TRY_VOID(run_script(conn, m));  // the guard rolls back
    }
    if (auto r = conn.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion)); !r) {
        return fail(as_migration(std::move(r).error()));
    }
    if (auto r = tx->commit(); !r) return fail(as_migration(std::move(r).error()));
    return {};
}

}  // namespace fennimar
