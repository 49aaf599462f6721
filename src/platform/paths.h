#pragma once
// Where the program keeps its data on this machine.

#include <filesystem>
#include <system_error>

namespace fennimar {

// The per-user local data folder: LOCALAPPDATA when set and not empty; else the XDG data folder
// ($XDG_DATA_HOME when absolute, else ~/.local/share), created with mode 0700 when missing; the
// temporary folder only when neither can be had. Never fails.
std::filesystem::path local_data_dir();

// Creates `dir` and every missing folder above it with mode 0700; an existing folder is fine.
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace fennimar
