#pragma once
// Where the program keeps its data on this machine.

#include <filesystem>

namespace fennimar {

// The per-user local data folder: LOCALAPPDATA when set and not empty; else the XDG data folder
// ($XDG_DATA_HOME when absolute, else ~/.local/share), created with mode 0700 when missing; the
// temporary folder only when neither can be had. Never fails.
std::filesystem::path local_data_dir();

// The database file: "Fennimar/fennimar.db" under the local data folder.
std::filesystem::path db_path();

}  // namespace fennimar
