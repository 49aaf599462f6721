#pragma once
// The reminders' keys in app_config and their readers. Every reader takes the connection of a
// caller that holds the Db lock.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace fennimar {

namespace config_key {
inline constexpr std::string_view kReminderEnabled = "reminder_enabled";
inline constexpr std::string_view kReminderWeekday = "reminder_weekday";
inline constexpr std::string_view kReminderHour = "reminder_hour";
inline constexpr std::string_view kIdleDays = "idle_days";
inline constexpr std::string_view kDueSoonDays = "due_soon_days";
inline constexpr std::string_view kPausedDays = "paused_days";
inline constexpr std::string_view kNextRunAt = "next_run_at";
inline constexpr std::string_view kLastScanAt = "last_scan_at";
}  // namespace config_key

// Defaults of the reminder thresholds (days), read with config_get_i64.
inline constexpr std::int64_t kIdleDaysDefault = 14;
inline constexpr std::int64_t kDueSoonDaysDefault = 7;
inline constexpr std::int64_t kPausedDaysDefault = 30;

// The weekly reminder settings: weekday 0 = Sunday .. 6 = Saturday, hour 0..23.
struct ReminderSchedule {
    bool enabled = true;
    std::uint32_t weekday = 1;
    std::uint32_t hour = 9;
};

// reminder_enabled (only "0" is off), reminder_weekday (1, max 6), reminder_hour (9, max 23).
Result<ReminderSchedule, DbError> reminder_schedule_get(Connection& conn);

}  // namespace fennimar
