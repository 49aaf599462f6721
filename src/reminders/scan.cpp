/*
 * Finds the goals that need attention with four SQL queries and words a detail line for each hit.
 * reminder_scan turns the thresholds into time-text bounds, and collect runs each query and tags
 * its rows with a reason; digest_items_build then turns the candidates into drafts for the digest
 * store. Both steps should get the same instant, so that the day counts agree with the bounds that
 * selected the goals.
 */
#include "reminders/scan.h"

#include <algorithm>
#include <initializer_list>

#include "db/goal_repo.h"

namespace fennimar {
namespace {

constexpr std::int64_t kDay = 86'400;

using Param = std::optional<std::string>;

// Parameters bind in list order starting at ?1, an empty one as NULL. Rows are appended to what
// earlier queries left in `out`; after a failure the caller returns the error and drops them all.
Result<void, DbError> collect(Connection& conn, const std::string& sql, ReminderReason reason,
                              std::initializer_list<Param> params,
                              std::vector<ReminderCandidate>& out) {
    Statement st = FM_TRY(conn.prepare(sql));
    int index = 0;
    for (const Param& p : params) FM_TRY_VOID(st.bind(++index, p));
    while (auto goal = FM_TRY(goal_rows_next(st))) out.push_back({std::move(*goal), reason});
    return {};
}

// Both arguments are spliced into the SQL, so pass literals and bind the values. The conditions
// follow an AND without parentheses: a bare OR in them would let deleted or child goals through.
std::string goal_query(const char* conditions, const char* order) {
    return std::string("SELECT ") + GOAL_COLUMNS +
           " FROM goal WHERE deleted_at IS NULL AND parent_id IS NULL AND " + conditions +
           " ORDER BY " + order;
}

// Whole days from `from` to `to`, rounded toward zero.
std::int64_t whole_days(Instant from, Instant to) {
    // 36 hours is 129,600 s and gives 1; minus 12 hours gives 0.
    return (to - from).count() / kDay;
}

// Absent and unparsable text both become none, so callers need one fallback.
std::optional<Instant> parsed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto t = time_parse(*text);
    if (!t) return std::nullopt;
    return *t;
}

}  // namespace

// A negative sign subtracts, any other adds: 1,700,000,000 s minus 14 days (1,209,600 s) is
// 1,698,790,400 s.
std::optional<std::string> scan_bound(Instant now, std::int64_t days, int sign) {
    using namespace std::chrono;
    constexpr std::int64_t kFirst = -62'167'219'200;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t kLast = 253'402'300'799;   // 9999-12-31T23:59:59Z
    std::int64_t span = 0;
    std::int64_t at = 0;
    // The builtins report overflow instead of running into undefined signed arithmetic.
    if (__builtin_mul_overflow(days, kDay, &span)) return std::nullopt;
    if (sign < 0 ? __builtin_sub_overflow(now.time_since_epoch().count(), span, &at)
                 : __builtin_add_overflow(now.time_since_epoch().count(), span, &at))
        return std::nullopt;
    // 3,000,000 days ahead is 259,200,000,000 s, already past kLast, so there is no bound.
    if (at < kFirst || at > kLast) return std::nullopt;
    return time_format(Instant{seconds{at}});
}

Result<std::vector<ReminderCandidate>, DbError> reminder_scan(Connection& conn, Instant now,
                                                              const ReminderThresholds& t) {
    const std::optional<std::string> now_text = time_format(now);
    // A bound beyond every date is NULL: comparing with it holds for no row, and the due
    // horizon then has no upper end.
    const auto idle_cutoff = scan_bound(now, t.idle_days, -1);
    const auto due_horizon = scan_bound(now, t.due_soon_days, +1);
    const auto paused_cutoff = scan_bound(now, t.paused_days, -1);

    std::vector<ReminderCandidate> out;
    // An active goal can match here and again by its due date; it then gets one item per reason.
    FM_TRY_VOID(collect(conn,
                        goal_query("status = 'active' AND last_activity_at < ?1",
                                   "last_activity_at ASC"),
                        ReminderReason::IdleTooLong, {idle_cutoff}, out));
    // The range includes now and excludes the horizon: with 7 days, a goal due exactly 7 days
    // ahead is not yet listed.
    FM_TRY_VOID(collect(conn,
                        goal_query("status = 'active' AND due_date IS NOT NULL AND due_date >= ?1 "
                                   "AND (?2 IS NULL OR due_date < ?2)",
                                   "due_date ASC"),
                        ReminderReason::DueSoon, {now_text, due_horizon}, out));
    // Splits from the due-soon query at the same now_text, so no goal is both due soon and
    // overdue.
    FM_TRY_VOID(collect(conn,
                        goal_query("status = 'active' AND due_date IS NOT NULL AND due_date < ?1",
                                   "due_date ASC"),
                        ReminderReason::Overdue, {now_text}, out));
    FM_TRY_VOID(collect(conn,
                        goal_query("status = 'paused' AND paused_at IS NOT NULL AND paused_at < ?1",
                                   "paused_at ASC"),
                        ReminderReason::PausedTooLong, {paused_cutoff}, out));
    return out;
}

std::vector<DigestItemDraft> digest_items_build(const std::vector<ReminderCandidate>& candidates,
                                                Instant now) {
    std::vector<DigestItemDraft> drafts;
    drafts.reserve(candidates.size());
    for (const auto& c : candidates)
        drafts.push_back(DigestItemDraft{digest_item_detail(c, now), c.goal.id, c.reason});
    return drafts;
}

std::string digest_item_detail(const ReminderCandidate& candidate, Instant now) {
    const Goal& g = candidate.goal;
    switch (candidate.reason) {
        case ReminderReason::IdleTooLong: {
            const auto t = parsed(std::optional<std::string>(g.last_activity_at));
            if (!t) return "久未处理";
            // The clamp keeps a time later than `now` from showing a negative count.
            return "已 " + std::to_string(std::max<std::int64_t>(0, whole_days(*t, now))) +
                   " 天无进展";
        }
        case ReminderReason::DueSoon: {
            const auto due = parsed(g.due_date);
            if (!due) return "临近截止";
            // Counts elapsed seconds, not calendar days: 86,400 s left reads as 1 day, while
            // 86,399 s reads as due today even if the date is tomorrow's.
            if ((*due - now).count() >= kDay)
                return std::to_string(whole_days(now, *due)) + " 天后截止";
            return "今天截止";
        }
        case ReminderReason::Overdue: {
            const auto due = parsed(g.due_date);
            if (!due) return "已逾期";
            // Less than a full day late shows as 0 days.
            return "已逾期 " + std::to_string(std::max<std::int64_t>(0, whole_days(*due, now))) +
                   " 天";
        }
        case ReminderReason::PausedTooLong: {
            const auto t = parsed(g.paused_at);
            if (!t) return "挂起过久";
            return "已挂起 " + std::to_string(std::max<std::int64_t>(0, whole_days(*t, now))) +
                   " 天";
        }
    }
    // Reached only by a reason outside the four cases; the detail is then empty.
    return {};
}

}  // namespace fennimar
