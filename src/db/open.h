#pragma once
// The database file and its one connection.

#include <filesystem>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

// Creates the folder, opens read-write (a missing file is created 0600) with a 5 s busy
// timeout and foreign keys, migrates to version 4, then sets WAL and synchronous NORMAL. A
// file that is refused (schema newer than the program, another program's tables at version 0,
// or an update that fails) is left byte for byte as it was. The caller owns the result.
Result<Connection, DbError> db_open(const std::filesystem::path& path);

}  // namespace fennimar
