/*
 * Handles to-dos: text is trimmed and checked first, the row is written under the lock, and the
 * change event follows once the lock is released. Both create commands require the goal to exist,
 * while changes to a single to-do go straight to the repository by id. A batch adds a transaction
 * around its inserts, so its items are stored together or not at all.
 */
#include "goals/todo_commands.h"

#include "common/text_trim.h"
#include "db/sqlite.h"
#include "common/utf8.h"
#include "db/text_limits.h"
#include "db/todo_repo.h"

namespace fennimar {
namespace {

constexpr const char* kTextBlank = "待办内容不能为空";

// Checks length only. Blank text is left to the callers because they differ: a single create or
// edit refuses it, while a batch drops it and fails only when nothing remains.
Result<void, std::string> text_fits(std::string_view text) {
    if (utf8_char_count(text) > kTodoTextMaxChars) return fail(text_too_long("待办内容", kTodoTextMaxChars));
    return {};
}

}  // namespace

Result<Todo, std::string> todo_create(const CommandCtx& ctx, std::int64_t goal_id,
                                      const std::string& text) {
    const std::string trimmed = text_trim(text);
    if (trimmed.empty()) return fail(std::string(kTextBlank));
    FM_TRY_VOID(text_fits(trimmed));
    Todo todo;
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        FM_TRY_VOID(goal_require(guard.conn(), goal_id));
        todo = FM_TRY(db_text(todo_repo_insert(guard.conn(), goal_id, trimmed, command_now())));
    }
    data_changed_emit(ctx.events);
    return todo;
}

Result<std::vector<Todo>, std::string> todo_create_batch(const CommandCtx& ctx,
                                                         std::int64_t goal_id,
                                                         std::vector<std::string> texts) {
    // Counted before anything else is done with them: the page sends a handful at a time.
    if (texts.size() > kTodoBatchMax)
        return fail("一次最多添加 " + std::to_string(kTodoBatchMax) + " 条待办");
    const std::vector<std::string> cleaned = todo_texts_clean(std::move(texts));
    if (cleaned.empty()) return fail(std::string(kTextBlank));
    // Tests the whole batch before the lock is taken, so one text that is too long refuses its
    // neighbours too and no insert has to be undone.
    for (const std::string& text : cleaned) FM_TRY_VOID(text_fits(text));
    std::vector<Todo> created;
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        FM_TRY_VOID(goal_require(guard.conn(), goal_id));
        // Begin and commit errors are converted by hand instead of through db_text, which keeps
        // SQLite's own text without a prefix.
        auto begun = Transaction::begin(guard.conn());
        if (!begun) return fail(sqlite_error_to_text(std::move(begun.error())));
        Transaction tx = std::move(*begun);
        // Read once outside the loop so that all items of the batch carry the same time.
        const Instant now = command_now();
        created.reserve(cleaned.size());
        for (const std::string& text : cleaned) {
            // Leaving on a failure drops the transaction, which rolls the batch back.
            created.push_back(FM_TRY(db_text(todo_repo_insert(guard.conn(), goal_id, text, now))));
        }
        // The commit stays inside the guard's block, and its failure returns before the event, so
        // listeners are not told of items that were not stored.
        if (auto committed = tx.commit(); !committed) {
            return fail(sqlite_error_to_text(std::move(committed.error())));
        }
    }
    data_changed_emit(ctx.events);
    return created;
}

Result<void, std::string> todo_set_status(const CommandCtx& ctx, std::int64_t id, bool done) {
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        // An id that matches no row is not refused here, and the event below is still sent.
        FM_TRY_VOID(db_text(todo_repo_set_status(guard.conn(), id, done, command_now())));
    }
    data_changed_emit(ctx.events);
    return {};
}

Result<void, std::string> todo_update_text(const CommandCtx& ctx, std::int64_t id,
                                           const std::string& text) {
    const std::string trimmed = text_trim(text);
    if (trimmed.empty()) return fail(std::string(kTextBlank));
    FM_TRY_VOID(text_fits(trimmed));
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        FM_TRY_VOID(db_text(todo_repo_update_text(guard.conn(), id, trimmed, command_now())));
    }
    data_changed_emit(ctx.events);
    return {};
}

Result<void, std::string> todo_delete(const CommandCtx& ctx, std::int64_t id) {
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        FM_TRY_VOID(db_text(todo_repo_soft_delete(guard.conn(), id, command_now())));
    }
    data_changed_emit(ctx.events);
    return {};
}

Result<std::vector<Todo>, std::string> todo_list(Db& db, std::int64_t goal_id) {
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(todo_repo_list_by_goal(guard.conn(), goal_id));
}

}  // namespace fennimar
