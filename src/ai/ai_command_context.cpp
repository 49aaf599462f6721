/*
 * Looks up a goal and its progress texts, words credential failures, and tells the windows that
 * data changed. Failed lookups come back as display text, so callers can hand them on as they are.
 */
#include "ai/ai_command_context.h"

#include <algorithm>

#include "db/goal_repo.h"
#include "db/progress_repo.h"

namespace fennimar {

Result<Goal, std::string> ai_goal_require(Connection& conn, std::int64_t id) {
    auto row = goal_repo_get(conn, id);
    if (!row) return fail(db_error_display(row.error()));
    // The query worked but found no row; a failed query has already returned its own text above.
    if (!*row) return fail(std::string("目标不存在"));
    return std::move(**row);
}

std::string credential_error_text(const CredentialError& e) {
    return "凭据管理器访问失败: " + e.text;
}

CredentialError credential_store_missing() {
    return credential_error_unreachable("no credential store is registered");
}

void ai_data_changed_emit(Emitter& events) {
    events.emit_all("data-changed", nullptr);
}

void ai_data_changed_post(Emitter& events, MainThread& main) {
    // The queued job holds the emitter by reference, so the emitter must outlive whatever is still
    // waiting on the main thread.
    main.post([&events] { ai_data_changed_emit(events); });
}

Result<std::vector<std::string>, std::string> goal_progress_oldest_first(Connection& conn,
                                                                         std::int64_t goal_id) {
    auto entries = FM_TRY(db_text(progress_repo_list_by_goal(conn, goal_id)));
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    // The list comes newest first (created_at, then id); reversed it is oldest first.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) texts.push_back(std::move(it->raw_text));
    return texts;
}

}  // namespace fennimar
