#include "sync/merge.h"

#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/digits.h"
#include "common/quote.h"
#include "db/records.h"
#include "db/time_text.h"

namespace fennimar {
namespace {

using namespace std::chrono;

struct LocalRow {
    std::int64_t id;
    std::string updated_at;
};

Result<std::optional<LocalRow>, DbError> row_read(Statement& st, std::string_view sync_id) {
    FM_TRY_VOID(st.bind(1, sync_id));
    if (!FM_TRY(st.step())) return std::optional<LocalRow>();
    return std::optional<LocalRow>(LocalRow{FM_TRY(st.column_i64(0)), FM_TRY(st.column_text(1))});
}

// A member of the payload as a view into it; the payload outlives every statement that binds
// the view.
std::optional<std::string_view> member(const std::optional<WireJson>& payload,
                                       std::string_view key) {
    if (!payload || !payload->is_object()) return std::nullopt;
    auto it = payload->find(key);
    if (it == payload->end() || !it->is_string()) return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

std::string_view member_or(const std::optional<WireJson>& payload, std::string_view key,
                           std::string_view def) {
    const auto v = member(payload, key);
    return v ? *v : def;
}

// A statement kept for a whole page instead of being fetched from the connection's cache for
// every record; rewound before each use.
class HeldStatement {
  public:
    explicit HeldStatement(std::string_view sql) : sql_(sql) {}

    Result<Statement*, DbError> get(Connection& conn) {
        if (st_) {
            st_->reset();
        } else {
            st_.emplace(FM_TRY(conn.prepare_cached(sql_)));
        }
        return &*st_;
    }

  private:
    std::string_view sql_;
    std::optional<Statement> st_;
};

// A record of a kind the merge knows, with its change time as UTC time text.
struct Item {
    const RemoteRecord* r;
    std::optional<std::string> rewritten;  // none: the record's own text is time text already

    std::string_view ts() const { return rewritten ? *rewritten : std::string_view(r->updated_at); }
};

// What the merge of one page carries from record to record: the statements that run once per
// record, and the goal ids by sync id. Those are read once each, after the goal pass: no goal
// is added to the page's transaction after it.
struct Page {
    Page(Connection& conn, std::string start) : conn(conn), start(std::move(start)) {}

    Connection& conn;
    std::string start;  // when the page's merge began: the parking time of orphans
    MergeCounts c;
    HeldStatement find_goal{"SELECT id, updated_at FROM goal WHERE sync_id = ?1"};
    HeldStatement find_progress{"SELECT id, updated_at FROM progress_entry WHERE sync_id = ?1"};
    HeldStatement find_todo{"SELECT id, updated_at FROM todo WHERE sync_id = ?1"};
    // A row of that sync id already there is left as it is: the insert then changes nothing.
    HeldStatement insert_progress{
        "INSERT INTO progress_entry (sync_id, goal_id, raw_text, source, summary, "
        "summary_status, summary_generated_at, created_at, updated_at, dirty) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0) ON CONFLICT(sync_id) DO NOTHING"};
    HeldStatement insert_todo{
        "INSERT INTO todo (sync_id, goal_id, text, status, done_at, created_at, updated_at, "
        "dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0) ON CONFLICT(sync_id) DO NOTHING"};
    std::unordered_map<std::string, std::optional<std::int64_t>> goal_ids;
};

Result<std::optional<std::int64_t>, DbError> goal_lookup(Connection& conn,
                                                         std::string_view sync_id) {
    Statement st = FM_TRY(conn.prepare_cached("SELECT id FROM goal WHERE sync_id = ?1"));
    FM_TRY_VOID(st.bind(1, sync_id));
    if (!FM_TRY(st.step())) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(FM_TRY(st.column_i64(0)));
}

Result<std::optional<std::int64_t>, DbError> page_goal(Page& p, std::string_view sync_id) {
    std::string key(sync_id);
    if (auto it = p.goal_ids.find(key); it != p.goal_ids.end()) return it->second;
    const auto id = FM_TRY(goal_lookup(p.conn, sync_id));
    p.goal_ids.emplace(std::move(key), id);
    return id;
}

// A received text in a log line: quoted, and cut short, so a server cannot write lines of its
// own or flood the log.
std::string shown(std::string_view text) {
    constexpr std::size_t kShown = 80;
    if (text.size() <= kShown) return debug_quoted(text);
    return debug_quoted(text.substr(0, kShown)) + "…";
}

void record_refused(const RemoteRecord& r, std::string_view member, std::string_view value) {
    std::fprintf(stderr, "同步记录被拒绝: %s 的 %s 无效: %s\n", shown(r.id).c_str(),
                 std::string(member).c_str(), shown(value).c_str());
}

// The schema refuses unknown enumeration texts, so such a record would fail its page on every
// pull; it is refused alone instead.
bool enums_valid(const RemoteRecord& r) {
    auto check = [&](std::string_view key, std::string_view def, auto parse) {
        const std::string_view v = member_or(r.payload, key, def);
        if (parse(v)) return true;
        record_refused(r, key, v);
        return false;
    };
    if (r.kind == sync_kind::kGoal)
        return check("status", "active", goal_status_parse) &&
               check("ai_summary_status", "none", summary_status_parse);
    if (r.kind == sync_kind::kProgress)
        return check("source", "main_window", progress_source_parse) &&
               check("summary_status", "none", summary_status_parse);
    if (r.kind == sync_kind::kTodo) return check("status", "open", todo_status_parse);
    return true;
}

Result<void, DbError> orphan_park(Connection& conn, const RemoteRecord& r,
                                  const std::string& start) {
    // The goal it waits for: a sub-goal's parent, an entry's goal (the empty text names none).
    const std::string_view waits_for =
        member_or(r.payload, r.kind == sync_kind::kGoal ? "parent" : "goal", "");
    Statement st = FM_TRY(conn.prepare_cached(
        "INSERT INTO sync_orphan (sync_id, kind, record, created_at, waits_for) "
        "VALUES (?1, ?2, ?3, ?4, ?5)\n"
        "ON CONFLICT(sync_id) DO UPDATE SET kind = excluded.kind, record = excluded.record, "
        "waits_for = excluded.waits_for"));
    FM_TRY_VOID(st.bind_all(r.id, r.kind, remote_record_to_str(r), start, waits_for));
    return st.run();
}

Result<void, DbError> orphan_drop(Connection& conn, std::string_view sync_id) {
    Statement st = FM_TRY(conn.prepare_cached("DELETE FROM sync_orphan WHERE sync_id = ?1"));
    FM_TRY_VOID(st.bind(1, sync_id));
    return st.run();
}

std::optional<std::string_view> opt_member(const RemoteRecord& r, std::string_view key) {
    return member(r.payload, key);
}

Result<void, DbError> goal_apply(Page& p, const Item& item) {
    const RemoteRecord& r = *item.r;
    const std::string_view ts = item.ts();
    Connection& conn = p.conn;
    MergeCounts& c = p.c;
    Statement* find = FM_TRY(p.find_goal.get(conn));
    const auto local = FM_TRY(row_read(*find, r.id));
    if (local) {
        if (!(ts > local->updated_at)) return {};
        if (r.deleted) {
            FM_TRY(conn.execute(
                "UPDATE goal SET deleted_at = ?2, updated_at = ?2, dirty = 0 WHERE id = ?1",
                local->id, ts));
            // Its sub-goals stay live, so they move to the top level, where lists find them.
            FM_TRY(conn.execute(
                "UPDATE goal SET parent_id = NULL WHERE parent_id = ?1 AND deleted_at IS NULL",
                local->id));
            ++c.deleted;
            return {};
        }
        if (!r.payload || !enums_valid(r)) return {};
        Statement st = FM_TRY(conn.prepare_cached(
            "UPDATE goal SET title = ?2, description = ?3, status = ?4, due_date = ?5, "
            "last_activity_at = ?6, paused_at = ?7, completed_at = ?8, archived_at = ?9, "
            "ai_summary = ?10, ai_summary_generated_at = ?11, ai_summary_status = ?12, "
            "updated_at = ?13, deleted_at = NULL, dirty = 0 WHERE id = ?1"));
        FM_TRY_VOID(st.bind_all(
            local->id, member_or(r.payload, "title", "(未命名)"), opt_member(r, "description"),
            member_or(r.payload, "status", "active"), opt_member(r, "due_date"),
            member_or(r.payload, "last_activity_at", ts), opt_member(r, "paused_at"),
            opt_member(r, "completed_at"), opt_member(r, "archived_at"), opt_member(r, "ai_summary"),
            opt_member(r, "ai_summary_generated_at"),
            member_or(r.payload, "ai_summary_status", "none"), ts));
        FM_TRY_VOID(st.run());
        ++c.updated;
        return {};
    }
    if (r.deleted || !r.payload || !enums_valid(r)) return {};
    Statement st = FM_TRY(conn.prepare_cached(
        "INSERT INTO goal (sync_id, title, description, status, due_date, last_activity_at, "
        "paused_at, completed_at, archived_at, created_at, updated_at, ai_summary, "
        "ai_summary_generated_at, ai_summary_status, dirty) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0)"));
    FM_TRY_VOID(st.bind_all(
        r.id, member_or(r.payload, "title", "(未命名)"), opt_member(r, "description"),
        member_or(r.payload, "status", "active"), opt_member(r, "due_date"),
        member_or(r.payload, "last_activity_at", ts), opt_member(r, "paused_at"),
        opt_member(r, "completed_at"), opt_member(r, "archived_at"),
        member_or(r.payload, "created_at", ts), ts, opt_member(r, "ai_summary"),
        opt_member(r, "ai_summary_generated_at"),
        member_or(r.payload, "ai_summary_status", "none")));
    FM_TRY_VOID(st.run());
    ++c.inserted;
    return {};
}

// Goals nest one level deep: a sub-goal's parent is a live top-level goal other than itself,
// and a goal with live sub-goals of its own is not put under another. A link that breaks this
// (a self-parent, a cycle, a third level, a deleted parent) would take goals out of every list.
Result<bool, DbError> link_fits(Connection& conn, std::string_view child_sync_id,
                                std::int64_t parent) {
    Statement st = FM_TRY(conn.prepare_cached(
        "SELECT c.id <> p.id AND p.deleted_at IS NULL AND p.parent_id IS NULL AND NOT EXISTS "
        "(SELECT 1 FROM goal k WHERE k.parent_id = c.id AND k.deleted_at IS NULL) "
        "FROM goal c JOIN goal p ON p.id = ?2 WHERE c.sync_id = ?1"));
    FM_TRY_VOID(st.bind_all(child_sync_id, parent));
    if (!FM_TRY(st.step())) return true;  // no such row: the link below changes nothing
    return FM_TRY(st.column_i64(0)) != 0;
}

// Links a goal written at exactly this version to its parent. A parent not known yet leaves
// the goal at the top level and its record waiting in sync_orphan until a later page brings
// the parent; answers whether the parent was known.
Result<bool, DbError> parent_link(Page& p, const RemoteRecord& r, std::string_view ts) {
    const auto parent_sync = opt_member(r, "parent");
    std::optional<std::int64_t> parent;
    bool known = true;
    if (parent_sync) {
        parent = FM_TRY(page_goal(p, *parent_sync));
        known = parent.has_value();
        if (parent && !FM_TRY(link_fits(p.conn, r.id, *parent))) {
            std::fprintf(stderr, "同步记录的上级目标未采用,改为顶层目标: %s 的 parent: %s\n",
                         shown(r.id).c_str(), shown(*parent_sync).c_str());
            parent.reset();
        }
    }
    FM_TRY(p.conn.execute(
        "UPDATE goal SET parent_id = ?2 WHERE sync_id = ?1 AND dirty = 0 AND updated_at = ?3",
        r.id, parent, ts));
    return known;
}

// The record's texts are bound without a copy: the record and its change time outlive the
// insert's run, and the held statement is bound anew before it runs again.
BorrowedText lent(std::string_view text) {
    return BorrowedText{text};
}

std::optional<BorrowedText> lent_opt(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return BorrowedText{*text};
}

// Inserts a progress entry or to-do unless a row of its sync id is there; answers whether it
// did.
Result<bool, DbError> entry_insert(Page& p, const RemoteRecord& r, std::string_view ts,
                                   std::int64_t goal) {
    const auto text = [&](std::string_view key, std::string_view def) {
        return lent(member_or(r.payload, key, def));
    };
    if (r.kind == sync_kind::kProgress) {
        Statement& st = *FM_TRY(p.insert_progress.get(p.conn));
        FM_TRY_VOID(st.bind_all(lent(r.id), goal, text("raw_text", ""),
                                text("source", "main_window"), lent_opt(opt_member(r, "summary")),
                                text("summary_status", "none"),
                                lent_opt(opt_member(r, "summary_generated_at")),
                                text("created_at", ts), lent(ts)));
        FM_TRY_VOID(st.run());
    } else {
        Statement& st = *FM_TRY(p.insert_todo.get(p.conn));
        FM_TRY_VOID(st.bind_all(lent(r.id), goal, text("text", ""), text("status", "open"),
                                lent_opt(opt_member(r, "done_at")), text("created_at", ts),
                                lent(ts)));
        FM_TRY_VOID(st.run());
    }
    return p.conn.changes() > 0;
}

Result<void, DbError> entry_apply(Page& p, const RemoteRecord& r, std::string_view ts) {
    const bool progress = r.kind == sync_kind::kProgress;
    if (!progress && r.kind != sync_kind::kTodo) return {};
    Connection& conn = p.conn;
    MergeCounts& c = p.c;
    // A live record of a known goal is most often new: its insert finds that out, and only a
    // row that is there already is looked up for the newer-wins rule below.
    if (!r.deleted && r.payload) {
        if (const auto goal = FM_TRY(page_goal(p, member_or(r.payload, "goal", "")))) {
            if (!enums_valid(r)) return {};
            if (FM_TRY(entry_insert(p, r, ts, *goal))) {
                ++c.inserted;
                return {};
            }
        }
    }
    Statement* find = FM_TRY((progress ? p.find_progress : p.find_todo).get(conn));
    const auto local = FM_TRY(row_read(*find, r.id));
    if (local) {
        if (!(ts > local->updated_at)) return {};
        const std::string_view table = progress ? "progress_entry" : "todo";
        if (r.deleted) {
            FM_TRY(conn.execute("UPDATE " + std::string(table) +
                                    " SET deleted_at = ?2, updated_at = ?2, dirty = 0 WHERE id = ?1",
                                local->id, ts));
            ++c.deleted;
            return {};
        }
        if (!r.payload || !enums_valid(r)) return {};
        if (progress) {
            Statement st = FM_TRY(conn.prepare_cached(
                "UPDATE progress_entry SET raw_text = ?2, source = ?3, summary = ?4, "
                "summary_status = ?5, summary_generated_at = ?6, created_at = ?7, "
                "updated_at = ?8, deleted_at = NULL, dirty = 0 WHERE id = ?1"));
            FM_TRY_VOID(st.bind_all(local->id, member_or(r.payload, "raw_text", ""),
                                    member_or(r.payload, "source", "main_window"),
                                    opt_member(r, "summary"),
                                    member_or(r.payload, "summary_status", "none"),
                                    opt_member(r, "summary_generated_at"),
                                    member_or(r.payload, "created_at", ts), ts));
            FM_TRY_VOID(st.run());
        } else {
            Statement st = FM_TRY(conn.prepare_cached(
                "UPDATE todo SET text = ?2, status = ?3, done_at = ?4, created_at = ?5, "
                "updated_at = ?6, deleted_at = NULL, dirty = 0 WHERE id = ?1"));
            FM_TRY_VOID(st.bind_all(local->id, member_or(r.payload, "text", ""),
                                    member_or(r.payload, "status", "open"),
                                    opt_member(r, "done_at"),
                                    member_or(r.payload, "created_at", ts), ts));
            FM_TRY_VOID(st.run());
        }
        ++c.updated;
        return {};
    }
    if (r.deleted) {
        // A parked copy would otherwise bring the deleted item back once its goal arrives.
        return orphan_drop(conn, r.id);
    }
    if (!r.payload) return {};
    // New, and its goal is not known yet (a known goal's insert was tried above).
    FM_TRY_VOID(orphan_park(conn, r, p.start));
    ++c.orphaned;
    return {};
}

// By its row: a hand-made file may hold a sync id that is no text.
Result<void, DbError> orphan_drop_row(Connection& conn, std::int64_t rowid) {
    Statement st = FM_TRY(conn.prepare_cached("DELETE FROM sync_orphan WHERE rowid = ?1"));
    FM_TRY_VOID(st.bind(1, rowid));
    return st.run();
}

Result<void, DbError> orphan_retry(Page& p, std::int64_t rowid, std::string_view text) {
    auto record = remote_record_from_str(text);
    const auto ts = record ? sync_time_utc(record->updated_at) : std::nullopt;
    if (!ts) return orphan_drop_row(p.conn, rowid);
    if (record->kind == sync_kind::kGoal) {
        if (FM_TRY(parent_link(p, *record, *ts))) FM_TRY_VOID(orphan_drop_row(p.conn, rowid));
        return {};
    }
    const auto goal = FM_TRY(page_goal(p, member_or(record->payload, "goal", "")));
    if (!goal) return {};
    const std::uint32_t orphaned = p.c.orphaned;
    FM_TRY_VOID(entry_apply(p, *record, *ts));
    p.c.orphaned = orphaned;
    return orphan_drop_row(p.conn, rowid);
}

// Only the records waiting for a goal of this page are read: a goal becomes known only through
// a page, and the merge of that page retried every record waiting for it, so no record parked
// before this page waits for a goal that was known before it. What is read is read in batches,
// so a goal that many records waited for costs memory for a batch only.
Result<void, DbError> orphans_retry(Page& p, const std::vector<Item>& goals) {
    constexpr std::int64_t kBatch = 256;
    std::unordered_set<std::string_view> tried;
    for (const auto& item : goals) {
        const std::string_view goal = item.r->id;
        if (!tried.insert(goal).second || !FM_TRY(page_goal(p, goal))) continue;
        // By rowid, so that each row is read once whether or not its retry removes it.
        std::int64_t after = 0;
        for (;;) {
            std::vector<std::pair<std::int64_t, std::string>> rows;
            {
                // As text whatever a hand-made file stored: a BLOB or number would otherwise
                // fail every merge that brings this goal. What does not read is dropped.
                Statement st = FM_TRY(p.conn.prepare_cached(
                    "SELECT rowid, CAST(record AS TEXT) FROM sync_orphan "
                    "WHERE waits_for = ?1 AND rowid > ?2 ORDER BY rowid LIMIT ?3"));
                FM_TRY_VOID(st.bind_all(goal, after, kBatch));
                while (FM_TRY(st.step()))
                    rows.emplace_back(FM_TRY(st.column_i64(0)),
                                      FM_TRY(st.column_opt_text(1)).value_or(""));
            }
            if (rows.empty()) break;
            after = rows.back().first;
            for (const auto& [rowid, text] : rows) FM_TRY_VOID(orphan_retry(p, rowid, text));
        }
    }
    return {};
}

std::optional<Instant> rfc3339_parse(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
    if (s.size() < 20) return std::nullopt;
    auto at = [&](std::size_t i, char c) { return s[i] == c; };
    if (!at(4, '-') || !at(7, '-') || !(at(10, 'T') || at(10, 't') || at(10, ' ')) ||
        !at(13, ':') || !at(16, ':'))
        return std::nullopt;
    auto y = fixed_digits(s, 0, 4), mo = fixed_digits(s, 5, 2), d = fixed_digits(s, 8, 2);
    auto h = fixed_digits(s, 11, 2), mi = fixed_digits(s, 14, 2), se = fixed_digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t digits_at = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits_at) return std::nullopt;
    }
    if (i >= s.size()) return std::nullopt;
    int offset_min = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        if (i + 1 != s.size()) return std::nullopt;
    } else if (s[i] == '+' || s[i] == '-') {
        if (s.size() != i + 6 || s[i + 3] != ':') return std::nullopt;
        auto oh = fixed_digits(s, i + 1, 2), om = fixed_digits(s, i + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offset_min = (*oh * 60 + *om) * (s[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!date.ok() || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
    return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*se} - minutes{offset_min};
}

// Most servers send time text already; it needs no rewriting.
bool is_time_text(std::string_view text) {
    return text.size() == 20 && text.back() == 'Z' && time_parse(text).has_value();
}

bool has_parent(const Item& item) {
    return opt_member(*item.r, "parent").has_value();
}

Result<void, DbError> page_apply(Page& p, const std::vector<RemoteRecord>& records) {
    // A change time that is no time would be compared as text and could win every later
    // comparison: such a record is refused alone, like any other bad record.
    std::vector<Item> goals, progress, todos;
    for (const auto& r : records) {
        std::vector<Item>* list = r.kind == sync_kind::kGoal       ? &goals
                                  : r.kind == sync_kind::kProgress ? &progress
                                  : r.kind == sync_kind::kTodo     ? &todos
                                                                   : nullptr;
        if (!list) continue;
        Item item{&r, std::nullopt};
        if (!is_time_text(r.updated_at)) {
            item.rewritten = sync_time_utc(r.updated_at);
            if (!item.rewritten) {
                record_refused(r, "updated_at", r.updated_at);
                continue;
            }
        }
        list->push_back(std::move(item));
    }

    for (const auto& item : goals) FM_TRY_VOID(goal_apply(p, item));
    // After the goal pass, so a sub-goal may come before its parent in the page; goals that
    // leave their parent first, so a goal that becomes a parent in this page is free to.
    for (const bool linked : {false, true}) {
        for (const auto& item : goals) {
            const RemoteRecord& r = *item.r;
            if (r.deleted || !r.payload || has_parent(item) != linked) continue;
            if (!FM_TRY(parent_link(p, r, item.ts()))) {
                FM_TRY_VOID(orphan_park(p.conn, r, p.start));
            } else {
                FM_TRY_VOID(orphan_drop(p.conn, r.id));
            }
        }
    }
    for (const auto& item : progress) FM_TRY_VOID(entry_apply(p, *item.r, item.ts()));
    for (const auto& item : todos) FM_TRY_VOID(entry_apply(p, *item.r, item.ts()));
    return orphans_retry(p, goals);
}

}  // namespace

std::optional<std::string> json_str_get(const std::optional<WireJson>& payload,
                                        std::string_view key) {
    if (auto v = member(payload, key)) return std::string(*v);
    return std::nullopt;
}

std::string json_str_get_or(const std::optional<WireJson>& payload, std::string_view key,
                            std::string_view def) {
    return std::string(member_or(payload, key, def));
}

std::optional<std::int64_t> goal_id_by_sync_id(Connection& conn, std::string_view sync_id) {
    auto r = goal_lookup(conn, sync_id);
    return r ? *r : std::nullopt;
}

std::optional<std::string> sync_time_utc(std::string_view text) {
    if (is_time_text(text)) return std::string(text);
    const auto t = rfc3339_parse(text);
    if (!t) return std::nullopt;
    const auto y = static_cast<int>(year_month_day{floor<days>(*t)}.year());
    if (y < 0 || y > 9999) return std::nullopt;
    return time_format(*t);
}

std::string sync_time_normalize(std::string_view text) {
    return sync_time_utc(text).value_or(std::string(text));
}

Result<MergeCounts, DbError> sync_remote_apply(Connection& conn,
                                               const std::vector<RemoteRecord>& records) {
    Transaction tx = FM_TRY(Transaction::begin(conn));
    MergeCounts counts;
    {
        Page p(conn, time_format(time_now()));
        FM_TRY_VOID(page_apply(p, records));
        counts = p.c;
    }  // the page's statements are rewound and back in the cache before the commit
    FM_TRY_VOID(tx.commit());
    return counts;
}

}  // namespace fennimar
