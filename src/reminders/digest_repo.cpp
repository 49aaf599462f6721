/*
 * Stores digests with their items and reads them back through prepared SQL statements. An insert
 * writes the digest and its items in one transaction, then reads the digest again by id. Reads
 * share one column list and row mapper for digests, while items come from a join that supplies
 * goal titles. Status changes are plain updates, and database errors go back to the caller.
 */
#include "reminders/digest_repo.h"

#include <limits>

namespace fennimar {
namespace {

// digest_row_map reads by position, so this order and its indexes 0 to 5 must change together.
constexpr const char* kDigestColumns =
    "id, generated_at, trigger_type, status, item_count, created_at";

// Trigger and status never fail a read: texts the store does not know fall back to manual and
// generated, so a digest written by another version still shows.
Result<Digest, DbError> digest_row_map(const Statement& row) {
    Digest d;
    d.id = FM_TRY(row.column_i64(0));
    d.generated_at = FM_TRY(row.column_text(1));
    const std::string_view trigger = FM_TRY(row.column_text_view(2));
    d.trigger_type = trigger == "scheduled" ? DigestTrigger::Scheduled
                     : trigger == "catchup" ? DigestTrigger::Catchup
                                            : DigestTrigger::Manual;
    const std::string_view status = FM_TRY(row.column_text_view(3));
    d.status = status == "shown"       ? DigestStatus::Shown
               : status == "dismissed" ? DigestStatus::Dismissed
                                       : DigestStatus::Generated;
    d.item_count = FM_TRY(row.column_i64(4));
    d.created_at = FM_TRY(row.column_text(5));
    return d;
}

Result<std::vector<Digest>, DbError> digests_collect(Statement& st) {
    std::vector<Digest> out;
    while (FM_TRY(st.step())) out.push_back(FM_TRY(digest_row_map(st)));
    return out;
}

// Steps the statement once and maps that row; an empty optional marks the end of the rows, not an
// error. The indexes follow the column order of the SELECT in digest_repo_items, where the title
// comes last.
Result<std::optional<DigestItem>, DbError> digest_item_rows_next(Statement& st) {
    if (!FM_TRY(st.step())) return std::optional<DigestItem>();
    DigestItem item;
    item.id = FM_TRY(st.column_i64(0));
    item.digest_id = FM_TRY(st.column_i64(1));
    item.goal_id = FM_TRY(st.column_i64(2));
    // There is no fallback here as there is for trigger and status: an error from column_enum ends
    // the whole read.
    item.reason =
        FM_TRY(st.column_enum<ReminderReason>(3, reminder_reason_parse, "digest_item.reason"));
    item.detail = FM_TRY(st.column_text(4));
    item.created_at = FM_TRY(st.column_text(5));
    item.goal_title = FM_TRY(st.column_text(6));
    return std::optional<DigestItem>(std::move(item));
}

// Opens no transaction itself, so the caller must hold one to keep a failed item from leaving a
// partial digest. Three drafts give a digest with item_count 3 and three item rows carrying its
// id. An empty list still stores a digest, with count 0.
Result<std::int64_t, DbError> digest_insert_rows(Connection& conn, const std::string& at,
                                                 DigestTrigger trigger,
                                                 const std::vector<DigestItemDraft>& items) {
    // ?1 is used twice, so generated_at and created_at hold the same text; the items get it too.
    FM_TRY_VOID(conn.execute(
        "INSERT INTO digest (generated_at, trigger_type, status, item_count, created_at) "
        "VALUES (?1, ?2, 'generated', ?3, ?1)",
        at, to_text(trigger), static_cast<std::int64_t>(items.size())));
    // Read before the loop, because each item insert replaces the connection's last row id.
    const std::int64_t id = conn.last_insert_rowid();
    for (const DigestItemDraft& item : items) {
        FM_TRY_VOID(conn.execute(
            "INSERT INTO digest_item (digest_id, goal_id, reason, detail, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            id, item.goal_id, to_text(item.reason), item.detail, at));
    }
    return id;
}

}  // namespace

Result<Digest, DbError> digest_repo_insert(Connection& conn, Instant now, DigestTrigger trigger,
                                           const std::vector<DigestItemDraft>& items) {
    const std::string at = time_format(now);
    std::int64_t id = 0;
    {
        // Dropped uncommitted, the guard rolls back: no digest and no item of this call remain.
        Transaction tx = FM_TRY(Transaction::begin(conn));
        id = FM_TRY(digest_insert_rows(conn, at, trigger, items));
        FM_TRY_VOID(tx.commit());
    }
    // The transaction has already been committed here, so an error from this read does not undo
    // the insert. Reading the row back returns what the table holds rather than a copy of the
    // arguments.
    auto digest = FM_TRY(digest_repo_get(conn, id));
    if (!digest) return fail(db_error_corrupt("刚插入的 digest " + std::to_string(id) + " 不存在"));
    return std::move(*digest);
}

// An id without a row gives an empty optional, so callers can tell a missing digest from a
// database error.
Result<std::optional<Digest>, DbError> digest_repo_get(Connection& conn, std::int64_t id) {
    Statement st =
        FM_TRY(conn.prepare(std::string("SELECT ") + kDigestColumns + " FROM digest WHERE id = ?1"));
    FM_TRY_VOID(st.bind(1, id));
    if (!FM_TRY(st.step())) return std::optional<Digest>();
    return std::optional<Digest>(FM_TRY(digest_row_map(st)));
}

// Pending means still generated; digests already shown or dismissed are left out. The oldest comes
// first, the reverse of digest_repo_list_recent.
Result<std::vector<Digest>, DbError> digest_repo_list_pending(Connection& conn) {
    Statement st = FM_TRY(conn.prepare(std::string("SELECT ") + kDigestColumns +
                                       " FROM digest WHERE status = 'generated' "
                                       "ORDER BY generated_at ASC"));
    return digests_collect(st);
}

// Newest first, with the higher id winning when two digests share a generated_at. A limit of 0
// returns no digests.
Result<std::vector<DigestWithItems>, DbError> digest_repo_list_recent(Connection& conn,
                                                                      std::uint64_t limit) {
    Statement st = FM_TRY(conn.prepare(std::string("SELECT ") + kDigestColumns +
                                       " FROM digest ORDER BY generated_at DESC, id DESC "
                                       "LIMIT ?1"));
    // SQLite's LIMIT is signed: a count beyond it means no limit.
    const std::int64_t bound = limit > static_cast<std::uint64_t>(
                                           std::numeric_limits<std::int64_t>::max())
                                   ? -1
                                   : static_cast<std::int64_t>(limit);
    FM_TRY_VOID(st.bind(1, bound));
    // The digest rows are collected in full before the item queries start, one query for each
    // digest.
    std::vector<Digest> digests = FM_TRY(digests_collect(st));
    std::vector<DigestWithItems> out;
    out.reserve(digests.size());
    for (Digest& d : digests) {
        std::vector<DigestItem> items = FM_TRY(digest_repo_items(conn, d.id));
        out.push_back(DigestWithItems{std::move(d), std::move(items)});
    }
    return out;
}

// The left join keeps an item whose goal row is gone; its title is then NULL and COALESCE puts
// kDeletedGoalTitle in its place. Items come back in id order.
Result<std::vector<DigestItem>, DbError> digest_repo_items(Connection& conn,
                                                          std::int64_t digest_id) {
    // The join ignores deleted_at: a soft-deleted goal keeps its title here.
    Statement st = FM_TRY(conn.prepare_cached(
        "SELECT di.id, di.digest_id, di.goal_id, di.reason, di.detail, di.created_at, "
        "COALESCE(g.title, ?2) FROM digest_item di "
        "LEFT JOIN goal g ON g.id = di.goal_id WHERE di.digest_id = ?1 ORDER BY di.id ASC"));
    FM_TRY_VOID(st.bind_all(digest_id, kDeletedGoalTitle));
    std::vector<DigestItem> items;
    while (auto item = FM_TRY(digest_item_rows_next(st))) items.push_back(std::move(*item));
    return items;
}

// The number of rows changed is not looked at, so success does not prove that the id exists. Any
// status may follow any other.
Result<void, DbError> digest_repo_set_status(Connection& conn, std::int64_t id,
                                             DigestStatus status) {
    FM_TRY_VOID(conn.execute("UPDATE digest SET status = ?2 WHERE id = ?1", id, to_text(status)));
    return {};
}

// Covers shown digests as well as generated ones; the condition spares rows already dismissed a
// needless write.
Result<void, DbError> digest_repo_dismiss_all(Connection& conn) {
    FM_TRY_VOID(conn.execute("UPDATE digest SET status = 'dismissed' WHERE status != 'dismissed'"));
    return {};
}

}  // namespace fennimar
