/*
 * Turns the stored notes of the chosen goals into a chat request and hands it to a background task
 * that streams the answer. Rows are read under the Db lock, cut to the budget, grouped by goal and
 * built into the prompt after the lock is released. Starting and cancelling meet in the context's
 * `running` slot, guarded by its mutex, which the streaming task also empties when it ends. The
 * style functions only read and write one setting.
 */
#include "ai/report_commands.h"

#include <chrono>
#include <map>

#include "ai/ai_command_context.h"
#include "ai/model_commands.h"
#include "ai/report_stream.h"
#include "ai/settings.h"
#include "common/local_date.h"
#include "common/text_trim.h"
#include "common/utf8.h"
#include "db/settings.h"
#include "db/time_text.h"

namespace fennimar {

// Relies on rows sorted oldest first. With notes of 10,000, 9,000 and 8,000 characters and a
// budget of 24,000, the total of 27,000 falls to 17,000 after one drop, and the result is true. A
// lone note of 30,000 stays whole and gives false.
bool report_budget_apply(std::vector<ReportRow>& rows, std::size_t budget) {
    std::size_t total = 0;
    for (const auto& r : rows) total += utf8_char_count(r.raw_text);
    std::size_t drop = 0;
    while (total > budget && rows.size() - drop >= 2) {
        total -= utf8_char_count(rows[drop].raw_text);
        ++drop;
    }
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(drop));
    return drop > 0;
}

std::string report_date_label(std::string_view created_at) {
    const auto instant = time_parse(created_at);
    if (!instant) return std::string(created_at);
    const CalendarDate d = local_date_of(*instant);
    const std::chrono::year_month_day ymd{std::chrono::year{d.year}, std::chrono::month{d.month},
                                          std::chrono::day{d.day}};
    // Monday first, as the label reads it.
    static constexpr const char* kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
    // iso_encoding runs from 1 for Monday to 7 for Sunday, hence the minus one when indexing the
    // table.
    const unsigned iso = std::chrono::weekday{std::chrono::sys_days{ymd}}.iso_encoding();
    std::string out;
    out += static_cast<char>('0' + d.month / 10);
    out += static_cast<char>('0' + d.month % 10);
    out += '-';
    out += static_cast<char>('0' + d.day / 10);
    out += static_cast<char>('0' + d.day % 10);
    out += " 周";
    out += kWeekdays[iso - 1];
    return out;
}

std::vector<ReportGoalGroup> report_groups_in_order(const std::vector<ReportRow>& rows) {
    std::vector<ReportGoalGroup> groups;
    std::map<std::int64_t, std::size_t> index;
    for (const auto& r : rows) {
        // `index` maps a goal id to its position in `groups`; positions stay valid when the vector
        // grows, unlike pointers. Rows of goals 7, 3, 7 give 7 position 0 and 3 position 1, and
        // the third row joins group 0.
        auto [it, created] = index.try_emplace(r.top_goal_id, groups.size());
        if (created) groups.push_back(ReportGoalGroup{r.top_goal_title, {}});
        groups[it->second].entries.push_back(ReportLine{report_date_label(r.created_at), r.sub_goal_title, r.raw_text});
    }
    return groups;
}

Result<ReportStart, std::string> report_generate(const ReportDeps& deps, const ReportRequest& request) {
    if (request.goal_ids.empty()) return fail(std::string(kReportNoGoals));
    LlmClient client = FM_TRY(llm_client_default(deps.db, deps.credentials, deps.http));

    std::vector<ReportRow> rows;
    {
        auto guard = FM_TRY(db_lock(deps.db));
        rows = FM_TRY(db_text(
            progress_repo_report_rows(guard.conn(), request.goal_ids, request.start_utc, request.end_utc)));
    }
    // Nothing to report is a success marked empty, with request id 0; no id is used up and no task
    // starts.
    if (rows.empty()) return ReportStart{true, 0, false};

    const bool truncated = report_budget_apply(rows);
    ChatRequest chat = prompt_weekly_report(request.date_range_label, request.mode, request.style,
                                            report_groups_in_order(rows), truncated);

    // Taken before the slot is looked at: a refused request still uses up its id.
    const std::uint64_t req_id = deps.ctx.counter.fetch_add(1) + 1;

    // Held until the slot is filled. The task takes this mutex at its end to clear the slot, so
    // even one that finishes at once waits for the assignment; otherwise it would find the slot
    // empty and the finished report would then block later ones as busy.
    std::lock_guard lock(deps.ctx.mu);
    if (deps.ctx.running) return fail(std::string(kReportBusy));
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const ReportServices services{deps.events, deps.main, deps.ctx, cancelled};
    // The client and prompt move into the task because this function returns while the stream is
    // still running.
    TaskHandle task = deps.tasks.spawn(
        "weekly report", [services, client = std::move(client), chat = std::move(chat), req_id](std::stop_token stop) {
            stream_report_task(services, client, chat, req_id, stop);
        });
    deps.ctx.running = RunningReport{req_id, std::move(task), std::move(cancelled)};
    return ReportStart{false, req_id, truncated};
}

// An id that is not the running one is ignored and still succeeds. The flag drops events already
// queued for the main thread, while the stop request ends the transfer. The slot is emptied here,
// and the task's own id check keeps it from clearing a newer report.
Result<void, std::string> report_cancel(ReportCtx& ctx, std::uint64_t req_id) {
    std::lock_guard lock(ctx.mu);
    if (ctx.running && ctx.running->req_id == req_id) {
        ctx.running->cancelled->store(true);
        ctx.running->task.request_stop();
        ctx.running.reset();
    }
    return {};
}

Result<std::string, std::string> report_style_get(Db& db) {
    auto guard = FM_TRY(db_lock(db));
    auto value = FM_TRY(db_text(config_get(guard.conn(), config_key::kReportStyle)));
    // A style that was never stored reads as empty text, not as an error.
    return value.value_or(std::string());
}

Result<void, std::string> report_style_set(Db& db, std::string_view style) {
    auto guard = FM_TRY(db_lock(db));
    return db_text(config_write(guard.conn(), config_key::kReportStyle, text_trim(style)));
}

}  // namespace fennimar
