#pragma once
// The database file and its one connection.

#include <filesystem>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

// Creates the folder, opens read-write (created when missing) with WAL, foreign keys,
// synchronous NORMAL and a 5 s busy timeout, then migrates to version 4. A file whose schema is
// newer than the program is refused before anything is written to it. The caller owns the result.
Result<Connection, DbError> db_open(const std::filesystem::path& path);

}  // namespace fennimar
