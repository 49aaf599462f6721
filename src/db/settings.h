#pragma once
// Settings: text key/value rows of app_config, read every time they are needed, each reader
// applying its own default and range. All but close_to_tray_enabled take the connection of a
// caller that holds the Db lock. Each feature keeps its keys and readers in its own folder and
// goes through these statements.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

namespace config_key {
// Read by goal tracking's settings commands and by the window-close rule.
inline constexpr std::string_view kCloseToTray = "close_to_tray";
}  // namespace config_key

// The stored value, or none when the key has no row.
Result<std::optional<std::string>, DbError> config_get(Connection& conn, std::string_view key);
// A switch that is on unless its value is exactly "0" (no row counts as on).
Result<bool, DbError> config_get_flag(Connection& conn, std::string_view key);
// The one statement that writes settings (insert or replace the value); every writer uses it.
Result<void, DbError> config_write(Connection& conn, std::string_view key, std::string_view value);
// Removes the key's row (logout clears the account keys with it).
Result<void, DbError> config_delete(Connection& conn, std::string_view key);

// Unsigned decimal ("+" allowed, digits only); absent, unparsable or above `max` gives `def`.
Result<std::uint32_t, DbError> config_get_u32(Connection& conn, std::string_view key,
                                              std::uint32_t def, std::uint32_t max);
// Signed decimal ("+" or "-", digits only); absent, unparsable or below 1 gives `def`.
Result<std::int64_t, DbError> config_get_i64(Connection& conn, std::string_view key,
                                             std::int64_t def);

// The window-close rule, locking Db itself: absent or anything but "0" is on; none when Db is
// poisoned or the read fails.
std::optional<bool> close_to_tray_enabled(Db& db);

}  // namespace fennimar
