#include "sync/pull.h"

#include <string>

#include "db/error.h"
#include "sync/api.h"
#include "sync/dirty_rows.h"
#include "sync/merge.h"
#include "sync/pull_answer.h"

namespace fennimar {
namespace {

constexpr const char* kDbGone = "数据库不可用";

Result<std::int64_t, SyncError> cursor_read(Db& db) {
    auto guard = db.lock();
    if (!guard) return fail(sync_error_internal(kDbGone));
    auto cursor = sync_cursor_get(guard->conn());
    if (!cursor) return fail(sync_error_internal(db_error_display(cursor.error())));
    return *cursor;
}

// "20.5 MiB": sizes far past a page's room are told in MiB.
std::string mib_text(std::uint64_t bytes) {
    const std::uint64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

SyncError record_too_large(std::int64_t cursor, const SyncError& e) {
    const std::string limit = mib_text(kSyncRecordMax);
    std::string size = "超过 " + limit;
    if (e.declared_length) size = "约 " + mib_text(*e.declared_length) + ",超过可拉取的上限 " + limit;
    return sync_error_new(sync_code::kRecordTooLarge,
                          "服务器上序号 " + std::to_string(cursor) + " 之后的一条记录" + size +
                              ",无法拉取;同步停在这条记录之前");
}

}  // namespace

PullOutcome sync_pull(const SyncApp& app, std::uint32_t max_pages, std::size_t limit) {
    PullOutcome out;
    out.limit = limit == 0 ? 1 : limit;
    auto failed = [&](SyncError e) {
        out.error = std::move(e);
        return out;
    };
    for (;;) {
        // What was merged stays merged with its cursor; the next pull goes on from there.
        if (app.stop.stop_requested()) return failed(sync_error_stopped());
        if (out.pages >= max_pages)
            return failed(sync_error_internal("服务器的同步分页超过 " + std::to_string(max_pages) +
                                              " 页仍未结束,本次同步已中止"));
        auto cursor = cursor_read(app.db);
        if (!cursor) return failed(std::move(cursor.error()));
        const std::string url = sync_base_url_get(app.db) + "/sync/pull?app_id=" +
                                std::string(kSyncAppId) + "&since=" + std::to_string(*cursor) +
                                "&limit=" + std::to_string(out.limit);
        // The records are read straight from the answer's text, not into a JSON value of the
        // whole page first; the last answer read is the one whose data comes back.
        std::optional<Result<std::vector<RemoteRecord>>> page;
        auto read = [&page](std::string_view text) -> Result<WireJson> {
            PullAnswer answer = FM_TRY(pull_answer_read(text));
            page = std::move(answer.records);
            return std::move(answer.envelope);
        };
        auto data = api_request_authed(app, HttpMethod::Get, url, std::nullopt, read,
                                       sync_page_body_cap(out.limit));
        if (!data && data.error().body_over_cap) {
            // Never skipped: the same cursor again, with fewer records.
            if (out.limit == 1) return failed(record_too_large(*cursor, data.error()));
            out.limit /= 2;
            continue;
        }
        if (!data) return failed(std::move(data.error()));
        ++out.pages;

        std::vector<RemoteRecord> records;
        if (data->is_object() && page) {
            if (!*page) return failed(sync_error_internal("pull 响应解析失败:" + page->error()));
            records = std::move(**page);
        }
        std::int64_t next = *cursor;
        bool has_more = false;
        if (data->is_object()) {
            if (auto it = data->find("next_since");
                it != data->end() && it->is_number_integer() &&
                (!it->is_number_unsigned() ||
                 it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)))
                next = it->get<std::int64_t>();
            if (auto it = data->find("has_more"); it != data->end() && it->is_boolean())
                has_more = it->get<bool>();
        }

        {
            auto guard = app.db.lock();
            if (!guard) return failed(sync_error_internal(kDbGone));
            if (!records.empty()) {
                auto counts = sync_remote_apply(guard->conn(), records);
                if (!counts)
                    return failed(sync_error_internal("合并远端记录失败:" +
                                                      db_error_display(counts.error())));
                out.pulled += counts->pulled();
            }
            if (auto w = sync_cursor_set(guard->conn(), next); !w)
                return failed(sync_error_internal(db_error_display(w.error())));
        }
        // A server that says more follow without moving the cursor would be asked for the
        // same page forever.
        if (!has_more || next <= *cursor) return out;
    }
}

}  // namespace fennimar
