#pragma once
// Sync ids: a row's identity on the sync server.

#include <string>

namespace fennimar {

// A new random UUID version 4, lower-case and hyphenated (8-4-4-4-12).
std::string sync_id_new();

}  // namespace fennimar
