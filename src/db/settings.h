#pragma once
// Settings: text key/value rows of app_config, read every time they are needed, each reader
// applying its own default and range. All but close_to_tray_enabled take the connection of a
// caller that holds the Db lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

// Every key the program keeps in app_config; each is read and written by the subsystem that owns
// it.
namespace config_key {
inline constexpr std::string_view kCloseToTray = "close_to_tray";
inline constexpr std::string_view kPinVisible = "pin_visible";
inline constexpr std::string_view kPinGoals = "pin_goals";
inline constexpr std::string_view kPinMode = "pin_mode";
inline constexpr std::string_view kPinDockMonitor = "pin_dock_monitor";
inline constexpr std::string_view kPinDockYRatio = "pin_dock_y_ratio";
inline constexpr std::string_view kPinPosX = "pin_pos_x";
inline constexpr std::string_view kPinPosY = "pin_pos_y";
inline constexpr std::string_view kReminderEnabled = "reminder_enabled";
inline constexpr std::string_view kReminderWeekday = "reminder_weekday";
inline constexpr std::string_view kReminderHour = "reminder_hour";
inline constexpr std::string_view kIdleDays = "idle_days";
inline constexpr std::string_view kDueSoonDays = "due_soon_days";
inline constexpr std::string_view kPausedDays = "paused_days";
inline constexpr std::string_view kNextRunAt = "next_run_at";
inline constexpr std::string_view kLastScanAt = "last_scan_at";
inline constexpr std::string_view kReportStyle = "report_style";
inline constexpr std::string_view kSyncBaseUrl = "sync_base_url";
inline constexpr std::string_view kSyncIntervalSecs = "sync_interval_secs";
inline constexpr std::string_view kSyncLastServerSeq = "sync_last_server_seq";
inline constexpr std::string_view kSyncLastOkAt = "sync_last_ok_at";
inline constexpr std::string_view kAuthUserId = "auth_user_id";
inline constexpr std::string_view kAuthPhone = "auth_phone";
inline constexpr std::string_view kAuthAccessExpiresAt = "auth_access_expires_at";
}  // namespace config_key

// Defaults of the reminder thresholds (days) and schedule.
inline constexpr std::int64_t kIdleDaysDefault = 14;
inline constexpr std::int64_t kDueSoonDaysDefault = 7;
inline constexpr std::int64_t kPausedDaysDefault = 30;

// The weekly reminder settings: weekday 0 = Sunday .. 6 = Saturday, hour 0..23.
struct ReminderSchedule {
    bool enabled = true;
    std::uint32_t weekday = 1;
    std::uint32_t hour = 9;
};

// The stored value, or none when the key has no row.
Result<std::optional<std::string>, DbError> config_get(Connection& conn, std::string_view key);
// A switch that is on unless its value is exactly "0" (no row counts as on).
Result<bool, DbError> config_get_flag(Connection& conn, std::string_view key);
// The one statement that writes settings (insert or replace the value); every writer uses it.
Result<void, DbError> config_write(Connection& conn, std::string_view key, std::string_view value);
// config_write for commands: the error is already the display text "数据库错误: {}".
Result<void, std::string> config_upsert(Connection& conn, std::string_view key, std::string value);
// Removes the key's row (logout clears the account keys with it).
Result<void, DbError> config_delete(Connection& conn, std::string_view key);

// Unsigned decimal ("+" allowed, digits only); absent, unparsable or above `max` gives `def`.
Result<std::uint32_t, DbError> config_get_u32(Connection& conn, std::string_view key,
                                              std::uint32_t def, std::uint32_t max);
// Signed decimal ("+" or "-", digits only); absent, unparsable or below 1 gives `def`.
Result<std::int64_t, DbError> config_get_i64(Connection& conn, std::string_view key,
                                             std::int64_t def);

// reminder_enabled (only "0" is off), reminder_weekday (1, max 6), reminder_hour (9, max 23).
Result<ReminderSchedule, DbError> reminder_schedule_get(Connection& conn);

// The pinned goal ids in stored order; pieces that do not parse are dropped, repeats kept.
Result<std::vector<std::int64_t>, DbError> pin_goals_get(Connection& conn);
// Stores the ids as decimal joined by "," (no spaces); no ids store the empty text.
Result<void, DbError> pin_goals_set(Connection& conn, std::span<const std::int64_t> ids);
// One piece of the stored list: trimmed of Unicode white space, then a signed decimal.
std::optional<std::int64_t> pin_goal_id_parse(std::string_view piece);

// The window-close rule, locking Db itself: absent or anything but "0" is on; none when Db is
// poisoned or the read fails.
std::optional<bool> close_to_tray_enabled(Db& db);

}  // namespace fennimar
