#pragma once
// The unread count of reminder digests, as the side bar shows it.

#include <cstdint>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

// Digests whose status is not dismissed (generated and shown both count).
Result<std::int64_t, DbError> digest_repo_count_unread(Connection& conn);

}  // namespace fennimar
