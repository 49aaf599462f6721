#pragma once
// What the AI assistance's commands and jobs share: the goal lookup, the change event and the
// credential store as managed state. The Db lock and its texts are db/db_text.h's.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "db/db.h"
#include "db/db_text.h"
#include "db/error.h"
#include "db/records.h"
#include "runtime/credentials.h"
#include "runtime/emitter.h"
#include "runtime/main_thread.h"

namespace fennimar {

// The goal row, soft-deleted or not; "目标不存在" when no row has the id.
Result<Goal, std::string> ai_goal_require(Connection& conn, std::int64_t id);

// "凭据管理器访问失败: {}" with the store's own text.
std::string credential_error_text(const CredentialError& e);
// The error of a store that start-up did not register.
CredentialError credential_store_missing();

// "data-changed" with a null payload to every window, from the main thread (commands on it).
void ai_data_changed_emit(Emitter& events);
// The same from a task thread: the emit runs on the main thread, after what was posted before.
void ai_data_changed_post(Emitter& events, MainThread& main);

// The raw texts of a goal's live entries, oldest first (created_at, then id).
Result<std::vector<std::string>, std::string> goal_progress_oldest_first(Connection& conn,
                                                                         std::int64_t goal_id);

}  // namespace fennimar
