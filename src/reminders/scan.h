#pragma once
// The reminder scan: which live top-level goals need attention at one instant, and the detail
// text of each finding. A day is always 86,400 seconds here, whatever the calendar or clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/error.h"
#include "db/records.h"
#include "reminders/digest_records.h"
#include "db/sqlite.h"
#include "reminders/digest_repo.h"

namespace fennimar {

struct ReminderThresholds {
    std::int64_t idle_days = 14;
    std::int64_t due_soon_days = 7;
    std::int64_t paused_days = 30;
};

struct ReminderCandidate {
    Goal goal;
    ReminderReason reason = ReminderReason::IdleTooLong;
};

// The bound `now ± days` as time text, or none when it lies beyond the years time text can
// hold (0000..9999): no stored instant is that far from now.
std::optional<std::string> scan_bound(Instant now, std::int64_t days, int sign);

// Four queries in this order: idle too long, due soon, overdue, paused too long; each group
// keeps its query's order. A failing query or row fails the whole scan.
Result<std::vector<ReminderCandidate>, DbError> reminder_scan(Connection& conn, Instant now,
                                                              const ReminderThresholds& t);
// One draft per candidate, in order.
std::vector<DigestItemDraft> digest_items_build(const std::vector<ReminderCandidate>& candidates,
                                                Instant now);
// "已 {} 天无进展", "{} 天后截止" / "今天截止", "已逾期 {} 天", "已挂起 {} 天", or the reason's
// fallback when its time is absent or does not parse.
std::string digest_item_detail(const ReminderCandidate& candidate, Instant now);

}  // namespace fennimar
