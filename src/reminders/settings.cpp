/*
 * Reads the three keys one after another and returns at the first failed read, so a caller gets a
 * whole schedule or an error.
 */
#include "reminders/settings.h"

#include "db/settings.h"

namespace fennimar {

Result<ReminderSchedule, DbError> reminder_schedule_get(Connection& conn) {
    ReminderSchedule s;
    s.enabled = FM_TRY(config_get_flag(conn, config_key::kReminderEnabled));
    s.weekday = FM_TRY(config_get_u32(conn, config_key::kReminderWeekday, 1, 6));
    s.hour = FM_TRY(config_get_u32(conn, config_key::kReminderHour, 9, 23));
    return s;
}

}  // namespace fennimar
