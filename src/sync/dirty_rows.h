#pragma once
// The push side of the sync repository: the rows changed locally and not yet confirmed by the
// server, their sync marks, and the pull cursor. Every function works on a connection whose Db
// lock the caller holds, and opens no transaction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"
#include "sync/wire_records.h"

namespace fennimar {

// Every dirty row as a record: goals (top-level before sub-goals), then progress entries, then
// to-dos. A row without a sync id is given one first, so it cannot fail every later sync.
Result<std::vector<PushRecord>, DbError> sync_dirty_collect(Connection& conn);

// A dirty row as the collection found it: which row, and its pushed JSON then.
struct DirtyRow {
    std::string_view kind;  // one of sync_kind's texts
    std::int64_t row_id = 0;
    std::size_t bytes = 0;       // length of the JSON
    std::uint64_t digest = 0;    // of the JSON, within this process
    std::string updated_at;
};
// The row a record was read from, with its JSON's length and digest.
DirtyRow dirty_row_of(const PushRecord& r);
// Whether both are the same row with the same content.
bool dirty_row_same(const DirtyRow& a, const DirtyRow& b);
// The rows sync_dirty_collect gives, in its order, without their content: the rows are read one
// at a time, so a run holds the list and one chunk of records, however many rows wait.
Result<std::vector<DirtyRow>, DbError> sync_dirty_scan(Connection& conn);
// The row as it would be pushed now; none when it (or its goal row) is gone.
Result<std::optional<PushRecord>, DbError> sync_dirty_load(Connection& conn, const DirtyRow& row);

// Clears the mark of each pushed row that is still exactly what was pushed: the same
// updated_at and the same content (an edit within the same second keeps the time text).
Result<void, DbError> sync_rows_mark_clean(Connection& conn, const std::vector<PushRecord>& chunk);

// Whether a row waits that the collection can send, besides rows still at the change time
// `held` gives for them.
Result<bool, DbError> sync_dirty_any(Connection& conn, std::span<const DirtyRow> held = {});

// The pull cursor; an absent or unreadable value is 0.
Result<std::int64_t, DbError> sync_cursor_get(Connection& conn);
Result<void, DbError> sync_cursor_set(Connection& conn, std::int64_t cursor);

}  // namespace fennimar
