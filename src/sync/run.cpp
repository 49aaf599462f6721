#include "sync/run.h"

#include <algorithm>
#include <iterator>

#include "db/settings.h"
#include "db/time_text.h"
#include "sync/api.h"
#include "sync/dirty_rows.h"
#include "sync/pull.h"
#include "sync/settings.h"

namespace fennimar {
namespace {

constexpr const char* kDbGone = "数据库不可用";

struct Progress {
    std::uint32_t pushed = 0;
    std::uint32_t pulled = 0;
};

constexpr std::uint16_t kPayloadTooLarge = 413;

// Sends `chunk`. A chunk the server refuses as too large is sent again in two halves, in order;
// a record refused alone is added to `refused` and stays dirty. Any other error ends the push.
Result<void, SyncError> push_chunk(const SyncApp& app, const std::string& url,
                                   std::vector<PushRecord> chunk, Progress& p,
                                   std::vector<DirtyRow>& refused) {
    WireJson body = WireJson::object();
    body["app_id"] = kSyncAppId;
    body["records"] = push_records_to_value(chunk);
    auto sent = api_request_authed(app, HttpMethod::Post, url, body);
    body = WireJson();
    if (!sent) {
        if (sent.error().http_status != kPayloadTooLarge) return fail(std::move(sent.error()));
        if (chunk.size() == 1) {
            refused.push_back(dirty_row_of(chunk.front()));
            return {};
        }
        const auto half = static_cast<std::ptrdiff_t>(chunk.size() / 2);
        std::vector<PushRecord> second(std::make_move_iterator(chunk.begin() + half),
                                       std::make_move_iterator(chunk.end()));
        chunk.erase(chunk.begin() + half, chunk.end());
        FM_TRY_VOID(push_chunk(app, url, std::move(chunk), p, refused));
        return push_chunk(app, url, std::move(second), p, refused);
    }
    auto guard = app.db.lock();
    if (!guard) return fail(sync_error_internal(kDbGone));
    if (auto m = sync_rows_mark_clean(guard->conn(), chunk); !m)
        return fail(sync_error_internal(db_error_display(m.error())));
    p.pushed += static_cast<std::uint32_t>(chunk.size());
    return {};
}

// Takes out of `rows` those the server refused before and that have not changed since; they
// become the held set, and are answered. Refused rows no longer dirty, or changed, are forgotten.
std::vector<DirtyRow> held_back(const SyncApp& app, std::vector<DirtyRow>& rows) {
    std::lock_guard lock(app.ctx.refused_mu);
    std::vector<DirtyRow> held;
    std::erase_if(rows, [&](const DirtyRow& r) {
        const bool same = std::any_of(app.ctx.refused.begin(), app.ctx.refused.end(),
                                      [&](const DirtyRow& h) { return dirty_row_same(h, r); });
        if (same) held.push_back(r);
        return same;
    });
    app.ctx.refused = held;
    return held;
}

SyncError records_refused(std::size_t n) {
    return sync_error_new(sync_code::kRecordsRefused,
                          "服务器拒绝了 " + std::to_string(n) +
                              " 条过大的记录,其余记录已同步;这些记录留在本机,修改后会再次上传");
}

Result<void, SyncError> run_steps(const SyncApp& app, Progress& p) {
    // Both pulls of a run share one page budget, and the second starts at the page size that
    // worked for the first.
    PullOutcome first = sync_pull(app);
    p.pulled += first.pulled;
    if (first.error) return fail(std::move(*first.error));

    // Rows that become dirty after this scan wait for the next run; a scanned row is pushed as
    // it is when its chunk is read.
    std::vector<DirtyRow> rows;
    {
        auto guard = app.db.lock();
        if (!guard) return fail(sync_error_internal(kDbGone));
        auto scanned = sync_dirty_scan(guard->conn());
        if (!scanned) return fail(sync_error_internal(db_error_display(scanned.error())));
        rows = std::move(*scanned);
    }
    const std::size_t held = held_back(app, rows).size();

    std::vector<std::size_t> sizes;
    sizes.reserve(rows.size());
    for (const DirtyRow& r : rows) sizes.push_back(r.bytes);
    const std::string url = sync_base_url_get(app.db) + "/sync/push";
    std::vector<DirtyRow> refused;
    std::size_t at = 0;
    for (const std::size_t end : push_chunk_ends(sizes)) {
        std::vector<PushRecord> chunk;
        {
            auto guard = app.db.lock();
            if (!guard) return fail(sync_error_internal(kDbGone));
            for (; at < end; ++at) {
                auto loaded = sync_dirty_load(guard->conn(), rows[at]);
                if (!loaded) return fail(sync_error_internal(db_error_display(loaded.error())));
                if (*loaded) chunk.push_back(std::move(**loaded));
            }
        }
        if (chunk.empty()) continue;
        const std::size_t before = refused.size();
        auto sent = push_chunk(app, url, std::move(chunk), p, refused);
        if (refused.size() > before) {
            std::lock_guard lock(app.ctx.refused_mu);
            app.ctx.refused.insert(app.ctx.refused.end(), refused.begin() + static_cast<std::ptrdiff_t>(before),
                                   refused.end());
        }
        if (!sent) return fail(std::move(sent.error()));
    }

    if (p.pushed > 0) {
        PullOutcome second = sync_pull(app, kPullPageLimit - first.pages, first.limit);
        p.pulled += second.pulled;
        if (second.error) return fail(std::move(*second.error));
    }
    // What the server refused is not lost: it waits, and every run says so until it changes.
    if (held + refused.size() > 0) return fail(records_refused(held + refused.size()));
    return {};
}

}  // namespace

std::vector<std::size_t> push_chunk_ends(std::span<const std::size_t> record_bytes) {
    std::vector<std::size_t> ends;
    std::size_t start = 0, bytes = 0;
    for (std::size_t i = 0; i < record_bytes.size(); ++i) {
        const std::size_t count = i - start;
        if (count > 0 && (count == kPushChunk || record_bytes[i] > kPushChunkBytes - bytes)) {
            ends.push_back(i);
            start = i;
            bytes = 0;
        }
        // A single record over the bound fills its chunk: nothing follows it there.
        bytes += std::min(record_bytes[i], kPushChunkBytes);
    }
    if (start < record_bytes.size()) ends.push_back(record_bytes.size());
    return ends;
}

std::optional<std::string> sync_last_ok_get(Db& db) {
    auto guard = db.lock();
    if (!guard) return std::nullopt;
    auto v = config_get(guard->conn(), config_key::kSyncLastOkAt);
    if (!v) return std::nullopt;
    return *v;
}

Result<SyncResult, SyncError> sync_run(const SyncApp& app) {
    std::lock_guard run(app.ctx.run_lock);
    {
        std::lock_guard lock(app.ctx.last_start_mu);
        app.ctx.last_start = std::chrono::steady_clock::now();
    }
    app.ctx.syncing = true;
    {
        Json syncing = Json::object();
        syncing["state"] = "syncing";
        sync_emit(app, "sync-state", std::move(syncing));
    }

    Progress p;
    auto outcome = run_steps(app, p);
    // A stopped run says nothing more, as the program's end leaves it: the pages go with it.
    const bool stopped = !outcome && outcome.error().stopped;
    // Rows merged by a page stay merged whatever failed after it: the pages must reload.
    if (p.pulled > 0 && !stopped) sync_emit(app, "data-changed", Json(nullptr));
    app.ctx.syncing = false;
    if (stopped) return fail(std::move(outcome.error()));

    Json state = Json::object();
    if (outcome) {
        const std::string now = time_format(time_now());
        // The run succeeded whether or not its time could be kept: the pages hear it below.
        if (auto guard = app.db.lock())
            ignore(config_write(guard->conn(), config_key::kSyncLastOkAt, now));
        state["state"] = "ok";
        state["last_ok_at"] = now;
        sync_emit(app, "sync-state", std::move(state));
        return SyncResult{p.pushed, p.pulled};
    }
    state["state"] = "error";
    state["message"] = sync_error_text(outcome.error());
    state["code"] = outcome.error().code;
    state["last_ok_at"] = json_or_null(sync_last_ok_get(app.db));
    sync_emit(app, "sync-state", std::move(state));
    return fail(std::move(outcome.error()));
}

}  // namespace fennimar
