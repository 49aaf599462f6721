#pragma once
// The commands that change goals. Each answers its value or one Chinese error text and emits
// "data-changed" after a successful write. Optional arguments: std::nullopt for JSON null or a
// missing member.

#include <cstdint>
#include <optional>
#include <string>

#include "goals/command_context.h"
#include "common/result.h"
#include "db/records.h"

namespace fennimar {

// goal_create {title, description?, dueDate?, parentId?} -> Goal.
// "标题不能为空"; "标题不能超过 200 字"; "描述不能超过 2000 字"; "非法日期:{}"; lock;
// "只能在顶层目标下创建子目标(子目标不能再有子目标)".
Result<Goal, std::string> goal_create(const CommandCtx& ctx, const std::string& title,
                                      const std::optional<std::string>& description,
                                      const std::optional<std::string>& due_date,
                                      std::optional<std::int64_t> parent_id);

// goal_update_meta {id, title, description?, dueDate?} -> null. Absent or blank description and
// due date clear the stored ones. "标题不能为空", or over its limits as above; "非法日期:{}";
// lock; "目标不存在".
Result<void, std::string> goal_update_meta(const CommandCtx& ctx, std::int64_t id,
                                           const std::string& title,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& due_date);

// goal_set_status {id, status} -> null. "非法状态:{}" (the text as sent); lock; "目标不存在";
// "不允许从「{}」迁移到「{}」".
Result<void, std::string> goal_set_status(const CommandCtx& ctx, std::int64_t id,
                                          const std::string& status);

// goal_delete {id} -> null. Soft-deletes the goal and its live sub-goals in one transaction.
// Lock; "目标不存在".
Result<void, std::string> goal_delete(const CommandCtx& ctx, std::int64_t id);

// goal_summary_adopt {goalId, summary} -> null. "总结内容为空"; "总结内容不能超过 4000 字"; lock;
// "目标不存在".
Result<void, std::string> goal_summary_adopt(const CommandCtx& ctx, std::int64_t goal_id,
                                             const std::string& summary);

}  // namespace fennimar
