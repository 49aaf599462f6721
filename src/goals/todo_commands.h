#pragma once
// Commands over to-dos. Writing to-dos never moves a goal's last activity.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "goals/command_context.h"
#include "common/result.h"
#include "db/records.h"

namespace fennimar {

// Texts one todo_create_batch takes at most, blank ones included.
inline constexpr std::size_t kTodoBatchMax = 200;

// todo_create {goalId, text} -> Todo. "待办内容不能为空"; "待办内容不能超过 500 字"; lock;
// "目标不存在".
Result<Todo, std::string> todo_create(const CommandCtx& ctx, std::int64_t goal_id,
                                      const std::string& text);

// todo_create_batch {goalId, texts} -> [Todo] in input order; blank texts are dropped; all
// stored in one transaction with one time, or none. "一次最多添加 200 条待办" over kTodoBatchMax;
// "待办内容不能为空" when none is left; a text over its limit refuses the batch; lock;
// "目标不存在"; SQLite's text of a failed BEGIN or COMMIT (no prefix); an insert's display text.
Result<std::vector<Todo>, std::string> todo_create_batch(const CommandCtx& ctx,
                                                         std::int64_t goal_id,
                                                         std::vector<std::string> texts);

// todo_set_status {id, done} -> null. No existence check; emits even when nothing changed.
Result<void, std::string> todo_set_status(const CommandCtx& ctx, std::int64_t id, bool done);

// todo_update_text {id, text} -> null. "待办内容不能为空", or over its limit; no existence check.
Result<void, std::string> todo_update_text(const CommandCtx& ctx, std::int64_t id,
                                           const std::string& text);

// todo_delete {id} -> null. No existence check; emits even when nothing changed.
Result<void, std::string> todo_delete(const CommandCtx& ctx, std::int64_t id);

// todo_list {goalId} -> [Todo], live items of that goal row: open first, then oldest first.
Result<std::vector<Todo>, std::string> todo_list(Db& db, std::int64_t goal_id);

}  // namespace fennimar
