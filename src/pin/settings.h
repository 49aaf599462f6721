#pragma once
// The pin window's keys in app_config and the pinned-goal list codec. Every operation takes the
// connection of a caller that holds the Db lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

namespace config_key {
inline constexpr std::string_view kPinVisible = "pin_visible";
inline constexpr std::string_view kPinGoals = "pin_goals";
inline constexpr std::string_view kPinMode = "pin_mode";
inline constexpr std::string_view kPinDockMonitor = "pin_dock_monitor";
inline constexpr std::string_view kPinDockYRatio = "pin_dock_y_ratio";
inline constexpr std::string_view kPinPosX = "pin_pos_x";
inline constexpr std::string_view kPinPosY = "pin_pos_y";
}  // namespace config_key

// The pinned goal ids in stored order; pieces that do not parse are dropped, repeats kept.
Result<std::vector<std::int64_t>, DbError> pin_goals_get(Connection& conn);
// Stores the ids as decimal joined by "," (no spaces); no ids store the empty text.
Result<void, DbError> pin_goals_set(Connection& conn, std::span<const std::int64_t> ids);
// One piece of the stored list: trimmed of Unicode white space, then a signed decimal.
std::optional<std::int64_t> pin_goal_id_parse(std::string_view piece);

}  // namespace fennimar
