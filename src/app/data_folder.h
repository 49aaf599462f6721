#pragma once
// Where the program keeps its data on this machine.

#include <filesystem>

#include "common/result.h"
#include "db/error.h"

namespace fennimar {

// The per-user local data folder: LOCALAPPDATA when set and not empty; else the XDG data folder
// ($XDG_DATA_HOME when absolute, else ~/.local/share), created with mode 0700 when missing;
// only when neither can be had, "fennimar-data-{uid}" in the temporary folder, created 0700.
// Fails (Io) only there: when that folder is a symbolic link or not this user's own.
Result<std::filesystem::path, DbError> local_data_dir();

// The database file: "Fennimar/fennimar.db" under the local data folder.
Result<std::filesystem::path, DbError> db_path();

}  // namespace fennimar
