/*
 * Carries out the writes on goals. Text and dates are trimmed and checked first, so bad input is
 * refused without taking the database lock. The goal or parent is then looked up and the row
 * written under one DbGuard; the inner block ends there, so data_changed_emit runs with the lock
 * released. FM_TRY and FM_TRY_VOID return the error text at once, so a failed step skips all later
 * ones, the event included.
 */
#include "goals/goal_commands.h"

#include "goals/goal_status_rules.h"
#include "common/local_date.h"
#include "common/text_trim.h"
#include "db/goal_repo.h"
#include "db/sqlite.h"
#include "common/utf8.h"
#include "db/text_limits.h"

namespace fennimar {
namespace {

constexpr const char* kTitleBlank = "标题不能为空";

// Expects text that is already trimmed, since a title of spaces would otherwise pass the empty
// test. Limits count characters, not bytes: 200 Chinese characters take 600 bytes in UTF-8 and
// still pass, while 201 are refused.
Result<void, std::string> texts_check(std::string_view title,
                                      const std::optional<std::string>& description) {
    if (title.empty()) return fail(std::string(kTitleBlank));
    if (utf8_char_count(title) > kGoalTitleMaxChars) return fail(text_too_long("标题", kGoalTitleMaxChars));
    if (description && utf8_char_count(*description) > kGoalDescriptionMaxChars)
        return fail(text_too_long("描述", kGoalDescriptionMaxChars));
    return {};
}

// Absent or blank is no due date; otherwise 23:59:59 local time of that day.
Result<std::optional<Instant>, std::string> due_date_parse(
    const std::optional<std::string>& due_date) {
    if (!due_date) return std::optional<Instant>();
    const std::string trimmed = text_trim(*due_date);
    // Blank text must stop here, because the date parser below would be handed an empty string and
    // the caller could not clear a date by sending one.
    if (trimmed.empty()) return std::optional<Instant>();
    return std::optional<Instant>(FM_TRY(date_local_parse(trimmed, 23, 59, 59)));
}

}  // namespace

Result<Goal, std::string> goal_create(const CommandCtx& ctx, const std::string& title,
                                      const std::optional<std::string>& description,
                                      const std::optional<std::string>& due_date,
                                      std::optional<std::int64_t> parent_id) {
    std::string trimmed_title = text_trim(title);
    std::optional<std::string> trimmed_description = optional_text_trim(description);
    FM_TRY_VOID(texts_check(trimmed_title, trimmed_description));
    const std::optional<Instant> due = FM_TRY(due_date_parse(due_date));
    Goal created;
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        // Keeps goals two levels deep. goal_list_with_subgoals reads one level below the top, so a
        // goal placed under a sub-goal would not appear in its trees. The test shares the lock
        // with the insert, so the parent cannot change in between.
        if (parent_id && !FM_TRY(db_text(goal_repo_is_top_level(guard.conn(), *parent_id)))) {
            return fail(std::string("只能在顶层目标下创建子目标(子目标不能再有子目标)"));
        }
        // Both trimmed texts are moved from here and must not be read afterwards.
        const NewGoal goal{std::move(trimmed_title), std::move(trimmed_description), due,
                           parent_id};
        created = FM_TRY(db_text(goal_repo_insert(guard.conn(), goal, command_now())));
    }
    data_changed_emit(ctx.events);
    return created;
}

Result<void, std::string> goal_update_meta(const CommandCtx& ctx, std::int64_t id,
                                           const std::string& title,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& due_date) {
    const std::string trimmed_title = text_trim(title);
    std::optional<std::string> trimmed_description = optional_text_trim(description);
    FM_TRY_VOID(texts_check(trimmed_title, trimmed_description));
    const std::optional<Instant> due = FM_TRY(due_date_parse(due_date));
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        // Turns an unknown id into an error before the write, so no event is sent for a goal that
        // is not there.
        FM_TRY_VOID(goal_require(guard.conn(), id));
        FM_TRY_VOID(db_text(goal_repo_update_meta(
            guard.conn(), id, trimmed_title, trimmed_description, due, command_now())));
    }
    data_changed_emit(ctx.events);
    return {};
}

Result<void, std::string> goal_set_status(const CommandCtx& ctx, std::int64_t id,
                                          const std::string& status) {
    const auto requested = goal_status_parse(text_trim(status));
    if (!requested) return fail("非法状态:" + status);
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        // The stored status is read under the same lock as the write, so the move that was checked
        // is the move that is made. For example, completed to paused is refused, while completed
        // to active goes through.
        const Goal goal = FM_TRY(goal_require(guard.conn(), id));
        if (!goal_status_transition_allowed(goal.status, *requested)) {
            return fail(goal_status_refusal(goal.status, *requested));
        }
        FM_TRY_VOID(db_text(goal_repo_set_status(guard.conn(), id, *requested, command_now())));
    }
    data_changed_emit(ctx.events);
    return {};
}

Result<void, std::string> goal_delete(const CommandCtx& ctx, std::int64_t id) {
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        FM_TRY_VOID(goal_require(guard.conn(), id));
        // One transaction, so a failure never leaves the goal deleted and its sub-goals live.
        Transaction tx = FM_TRY(db_text(Transaction::begin(guard.conn())));
        // An early return here or at the commit destroys tx before guard, in reverse order of
        // declaration, so the rollback runs while the lock is still held.
        FM_TRY_VOID(db_text(goal_repo_soft_delete(guard.conn(), id, command_now())));
        FM_TRY_VOID(db_text(tx.commit()));
    }
    data_changed_emit(ctx.events);
    return {};
}

Result<void, std::string> goal_summary_adopt(const CommandCtx& ctx, std::int64_t goal_id,
                                             const std::string& summary) {
    const std::string trimmed = text_trim(summary);
    if (trimmed.empty()) return fail(std::string("总结内容为空"));
    if (utf8_char_count(trimmed) > kSummaryMaxChars) return fail(text_too_long("总结内容", kSummaryMaxChars));
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        FM_TRY_VOID(goal_require(guard.conn(), goal_id));
        // Text and the Done status go in through one call. No summary job is started, so the
        // adopted text is stored as given, apart from the trimming.
        FM_TRY_VOID(db_text(goal_repo_set_ai_summary(guard.conn(), goal_id, trimmed,
                                                     SummaryStatus::Done, command_now())));
    }
    data_changed_emit(ctx.events);
    return {};
}

}  // namespace fennimar
