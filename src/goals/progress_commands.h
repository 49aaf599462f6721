#pragma once
// Commands over progress entries. Creating an entry or changing its text starts the goal-summary
// job (ctx.summary_jobs) after the lock is released and "data-changed" is emitted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "goals/command_context.h"
#include "common/result.h"
#include "db/records.h"

namespace fennimar {

// progress_create {goalId, rawText, source, entryDate?} -> ProgressEntry.
// source: "main_window" or "quick_capture" after trimming. entryDate "%Y-%m-%d": absent, blank
// or today means now; another day is 12:00:00 local time of that day.
// "进展内容不能为空"; "进展内容不能超过 10000 字"; "非法来源:{}" (as sent); "非法日期:{}"; lock;
// "目标不存在".
Result<ProgressEntry, std::string> progress_create(const CommandCtx& ctx, std::int64_t goal_id,
                                                   const std::string& raw_text,
                                                   const std::string& source,
                                                   const std::optional<std::string>& entry_date);

// progress_update_text {id, rawText} -> null. Clears the entry's summary.
// "进展内容不能为空", or over its limit; lock; "进展不存在" for a missing or deleted entry.
Result<void, std::string> progress_update_text(const CommandCtx& ctx, std::int64_t id,
                                               const std::string& raw_text);

// progress_delete {id} -> null. No existence check; emits even when nothing changed.
Result<void, std::string> progress_delete(const CommandCtx& ctx, std::int64_t id);

// progress_list {goalId} -> [ProgressEntry], live entries of that goal row, newest first.
Result<std::vector<ProgressEntry>, std::string> progress_list(Db& db, std::int64_t goal_id);

}  // namespace fennimar
