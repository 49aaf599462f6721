#pragma once
// The reminder and inbox commands of the settings view and the inbox: the weekly settings, a
// scan by hand, the unread count, the digest list and its dismissal.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/db.h"
#include "reminders/digest_repo.h"
#include "reminders/scheduler.h"
#include "reminders/views.h"

namespace fennimar {

class CommandRegistry;

Result<ReminderSettings> reminder_settings_get(Db& db);
// Range checks first (nothing stored on refusal); the six values in one transaction, so a
// failure keeps the old settings whole; then the next run is rescheduled.
Result<void> reminder_settings_set(ReminderApp& app, const ReminderSettings& settings);
// Whether the scan made a digest.
Result<bool> reminder_run_now(ReminderApp& app);
Result<std::int64_t> reminder_unread_count(Db& db);
// The 50 newest digests with their items.
Result<std::vector<DigestWithItems>> digest_list(Db& db);
Result<void> digest_dismiss(ReminderApp& app, std::int64_t id);
Result<void> digest_dismiss_all(ReminderApp& app);

// The commands read ReminderApp from the managed state (start-up registers it).
void register_reminder_commands(CommandRegistry& registry);

}  // namespace fennimar
