#pragma once
// The unread count of reminder digests. Goal tracking's side bar shows it and the reminders
// publish it, so it sits below both of them.

#include <cstdint>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

// Digests whose status is not dismissed (generated and shown both count).
Result<std::int64_t, DbError> digest_repo_count_unread(Connection& conn);

}  // namespace fennimar
