#pragma once
// The schema: four forward-only scripts; the number of the last one applied is PRAGMA user_version.

#include <span>
#include <string_view>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

inline constexpr int kSchemaVersion = 5;

struct Migration {
    int version;
    std::string_view sql;  // a batch of statements
};

// The four scripts, version 1 to 4, in order.
std::span<const Migration> db_migrations();

// Brings the schema to version 4 in one transaction (all scripts or none); a file ahead of the
// program, or one at version 0 that holds tables not ours, is refused untouched. Every failure
// is DbError Migration.
Result<void, DbError> db_migrate(Connection& conn);

// PRAGMA user_version of the open file.
Result<int, DbError> db_schema_version(Connection& conn);

}  // namespace fennimar
