#pragma once
// The weekly report's commands: gathering the notes of a range within the budget, starting the
// streamed report, cancelling it, and the stored style wish.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/prompts.h"
#include "ai/report_ctx.h"
#include "ai/views.h"
#include "common/result.h"
#include "common/tasks.h"
#include "db/db.h"
#include "db/progress_repo.h"
#include "runtime/credentials.h"
#include "runtime/emitter.h"
#include "runtime/main_thread.h"

namespace fennimar {

// Characters (Unicode scalar values) of raw note text one report may carry.
inline constexpr std::size_t kReportBudgetChars = 24'000;

inline constexpr const char* kReportNoGoals = "请至少选择一个目标";
inline constexpr const char* kReportBusy = "已有一份汇报正在生成中,请稍候";

// Drops the oldest rows while the total is over the budget, keeping at least one row; true
// when a row was dropped.
bool report_budget_apply(std::vector<ReportRow>& rows, std::size_t budget = kReportBudgetChars);

// "03-11 周一": the local month and day of a stored instant and its weekday; the text unchanged
// when it is no time text.
std::string report_date_label(std::string_view created_at);

// One group per top-level goal, in the order of each goal's oldest row; lines oldest first.
std::vector<ReportGoalGroup> report_groups_in_order(const std::vector<ReportRow>& rows);

struct ReportDeps {
    Db& db;
    CredentialStore* credentials;
    const HttpClient& http;  // the program's one client
    ReportCtx& ctx;
    Emitter& events;  // used on the main thread
    MainThread& main;
    Tasks& tasks;
};

struct ReportRequest {
    std::vector<std::int64_t> goal_ids;
    std::string start_utc;
    std::string end_utc;
    std::string date_range_label;
    std::string mode;
    std::string style;
};

Result<ReportStart, std::string> report_generate(const ReportDeps& deps, const ReportRequest& request);
Result<void, std::string> report_cancel(ReportCtx& ctx, std::uint64_t req_id);
Result<std::string, std::string> report_style_get(Db& db);
Result<void, std::string> report_style_set(Db& db, std::string_view style);

}  // namespace fennimar
