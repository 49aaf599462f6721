#pragma once
// Folders only their owner may enter.

#include <filesystem>
#include <system_error>

namespace fennimar {

// Creates `dir` and every missing folder above it with mode 0700; an existing folder is fine.
std::error_code create_private_dirs(const std::filesystem::path& dir);

}  // namespace fennimar
