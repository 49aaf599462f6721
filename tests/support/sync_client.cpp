/*
 * Drives the database half of a sync test: rows go in through the add_ methods already marked
 * dirty, merge applies a page of remote records, and text and count read the outcome back. These
 * methods take the database lock themselves and give it up on return, so a caller needs no guard
 * of its own. Recorded events and posted closures go through mutexes, which lets several threads
 * use them at once.
 */
#include "support/sync_client.h"

#include <gtest/gtest.h>

#include "support/test_http.h"

#include "db/settings.h"
#include "db/sync_id.h"
#include "db/time_text.h"

namespace fennimar::test {

void LockedEmitter::emit_all(std::string_view event, const Json& payload) {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), payload.dump());
}

void LockedEmitter::emit_to(std::string_view, std::string_view event,
                            const Json& payload) {
    // The label is dropped, so a targeted event is recorded like a broadcast. emit_all takes mu_
    // itself; locking here as well would lock a non-recursive mutex twice.
    emit_all(event, payload);
}

std::vector<std::string> LockedEmitter::payloads(std::string_view event) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_)
        if (name == event) out.push_back(payload);
    return out;
}

std::vector<std::string> LockedEmitter::names() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.first);
    return out;
}

void LockedEmitter::clear() {
    std::lock_guard lock(mu_);
    events_.clear();
}

void InlineMain::post(std::move_only_function<void()> fn) {
    // Held while fn runs, which keeps closures from different threads apart; fn must therefore not
    // post to this object again.
    std::lock_guard lock(mu_);
    fn();
}

SyncClient::SyncClient(const std::string& base_url) {
    ctx.http = test_http().with_timeout(kSyncRequestTimeout);
    if (!base_url.empty()) {
        auto g = tdb.lock();
        EXPECT_TRUE(config_write(g.conn(), "sync_base_url", base_url));
    }
}

void SyncClient::exec(const std::string& sql) {
    auto g = tdb.lock();
    auto r = g.conn().execute_batch(sql);
    // ASSERT_TRUE leaves just this method, so the caller runs on after a failed batch.
    ASSERT_TRUE(r) << r.error().text << " in " << sql;
}

std::string SyncClient::text(const std::string& sql) {
    auto g = tdb.lock();
    auto st = g.conn().prepare(sql);
    EXPECT_TRUE(st) << sql;
    if (!st || !*st->step()) return "";
    auto v = st->column_opt_text(0);
    // A value that cannot be read as text is tried as an integer and printed in decimal.
    if (!v) {
        auto i = st->column_i64(0);
        return i ? std::to_string(*i) : "";
    }
    return v->value_or("");
}

std::int64_t SyncClient::count(const std::string& from) {
    // from is pasted in as it stands, so it may carry a condition, as in "goal WHERE dirty = 1".
    return std::stoll(text("SELECT COUNT(*) FROM " + from));
}

std::int64_t SyncClient::add_goal(const std::string& title, std::optional<std::int64_t> parent) {
    auto g = tdb.lock();
    const std::string now = time_format(time_now());
    // ?2 fills all three time columns, so the row starts with equal timestamps.
    auto r = g.conn().execute(
        "INSERT INTO goal (title, status, last_activity_at, created_at, updated_at, sync_id, "
        "dirty, parent_id) VALUES (?1, 'active', ?2, ?2, ?2, ?3, 1, ?4)",
        title, now, sync_id_new(), parent);
    EXPECT_TRUE(r) << r.error().text;
    return g.conn().last_insert_rowid();
}

std::int64_t SyncClient::add_todo(std::int64_t goal, const std::string& text) {
    auto g = tdb.lock();
    const std::string now = time_format(time_now());
    auto r = g.conn().execute(
        "INSERT INTO todo (goal_id, text, status, created_at, updated_at, sync_id, dirty) "
        "VALUES (?1, ?2, 'open', ?3, ?3, ?4, 1)",
        goal, text, now, sync_id_new());
    EXPECT_TRUE(r) << r.error().text;
    return g.conn().last_insert_rowid();
}

std::int64_t SyncClient::add_progress(std::int64_t goal, const std::string& text) {
    auto g = tdb.lock();
    const std::string now = time_format(time_now());
    auto r = g.conn().execute(
        "INSERT INTO progress_entry (goal_id, raw_text, source, summary_status, created_at, "
        "updated_at, sync_id, dirty) VALUES (?1, ?2, 'main_window', 'none', ?3, ?3, ?4, 1)",
        goal, text, now, sync_id_new());
    EXPECT_TRUE(r) << r.error().text;
    return g.conn().last_insert_rowid();
}

MergeCounts SyncClient::merge(const std::vector<RemoteRecord>& page) {
    auto g = tdb.lock();
    auto r = sync_remote_apply(g.conn(), page);
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return r ? *r : MergeCounts{};
}

}  // namespace fennimar::test
