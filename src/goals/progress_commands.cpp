/*
 * Handles progress entries: text, source and date are checked before the lock, and the row is read
 * or written under it. After a successful write the lock is released and the change event is sent.
 * Creating or editing an entry then starts the summary job for its goal; deleting one does not.
 */
#include "goals/progress_commands.h"

#include "common/local_date.h"
#include "common/text_trim.h"
#include "db/progress_repo.h"
#include "common/utf8.h"
#include "db/text_limits.h"

namespace fennimar {
namespace {

constexpr const char* kTextBlank = "进展内容不能为空";

// Takes trimmed text, so an entry made of white space is refused as blank. The limit counts
// characters, not bytes.
Result<void, std::string> text_check(std::string_view text) {
    if (text.empty()) return fail(std::string(kTextBlank));
    if (utf8_char_count(text) > kNoteMaxChars) return fail(text_too_long("进展内容", kNoteMaxChars));
    return {};
}

// None means "now": no date, a blank one, or today's local date.
Result<std::optional<Instant>, std::string> entry_date_parse(
    const std::optional<std::string>& entry_date) {
    if (!entry_date) return std::optional<Instant>();
    const std::string trimmed = text_trim(*entry_date);
    if (trimmed.empty()) return std::optional<Instant>();
    const auto date = calendar_date_parse(trimmed);
    if (!date) return fail(invalid_date_message(trimmed));
    // Today yields nullopt so that the entry keeps the actual time of writing. Without this test,
    // an entry written at 18:00 with today's date would be stamped 12:00, ahead of one written at
    // 15:00 without a date. Yesterday's date goes on to the next line and becomes noon of that
    // day.
    if (*date == local_date_of(command_now())) return std::optional<Instant>();
    return std::optional<Instant>(FM_TRY(date_local_parse(trimmed, 12, 0, 0)));
}

}  // namespace

Result<ProgressEntry, std::string> progress_create(const CommandCtx& ctx, std::int64_t goal_id,
                                                   const std::string& raw_text,
                                                   const std::string& source,
                                                   const std::optional<std::string>& entry_date) {
    std::string text = text_trim(raw_text);
    FM_TRY_VOID(text_check(text));
    const auto parsed_source = progress_source_parse(text_trim(source));
    if (!parsed_source) return fail("非法来源:" + source);
    const std::optional<Instant> created_at = FM_TRY(entry_date_parse(entry_date));
    ProgressEntry entry;
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        // Must come before the insert, so that no entry is stored for a goal that does not exist.
        FM_TRY_VOID(goal_require(guard.conn(), goal_id));
        const NewProgressEntry e{goal_id, std::move(text), *parsed_source, created_at};
        entry = FM_TRY(db_text(progress_repo_insert(guard.conn(), e, command_now())));
    }
    data_changed_emit(ctx.events);
    // Reached only after the insert has succeeded and the guard is gone, so the job is never
    // started for a refused entry.
    ctx.summary_jobs.start(goal_id);
    return entry;
}

Result<void, std::string> progress_update_text(const CommandCtx& ctx, std::int64_t id,
                                               const std::string& raw_text) {
    const std::string text = text_trim(raw_text);
    FM_TRY_VOID(text_check(text));
    std::int64_t goal_id = 0;
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        const auto entry = FM_TRY(db_text(progress_repo_get(guard.conn(), id)));
        if (!entry || entry->deleted_at) return fail(std::string("进展不存在"));
        // The entry goes out of scope with the block, so its goal id is copied out for the summary
        // job.
        goal_id = entry->goal_id;
        FM_TRY_VOID(db_text(progress_repo_update_text(guard.conn(), id, text, command_now())));
    }
    data_changed_emit(ctx.events);
    ctx.summary_jobs.start(goal_id);
    return {};
}

Result<void, std::string> progress_delete(const CommandCtx& ctx, std::int64_t id) {
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        FM_TRY_VOID(db_text(progress_repo_soft_delete(guard.conn(), id, command_now())));
    }
    data_changed_emit(ctx.events);
    return {};
}

Result<std::vector<ProgressEntry>, std::string> progress_list(Db& db, std::int64_t goal_id) {
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(progress_repo_list_by_goal(guard.conn(), goal_id));
}

}  // namespace fennimar
