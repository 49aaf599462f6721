#pragma once
// The data store as a command answers it: failures turned into the text the page shows.

#include <string>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "db/db.h"
#include "db/error.h"

namespace fennimar {

inline constexpr const char* kDbUnavailable = "数据库连接不可用(内部错误)";

// The held lock, or "数据库连接不可用(内部错误)" when Db is poisoned.
Result<DbGuard, std::string> db_lock(Db& db);

// A data-store result with its failure turned into the display text, for FM_TRY in commands.
template <class T>
Result<T, std::string> db_text(Result<T, DbError> r) {
    if (!r) return fail(db_error_display(r.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*r);
    }
}

}  // namespace fennimar
