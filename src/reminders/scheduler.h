#pragma once
// The weekly reminder scheduler: a scan at the configured local weekday and hour, its digest
// shown as a desktop notification and counted in the tray tooltip and the pages; a scan missed
// while the program was off runs at the next start. Its whole state is stored (next_run_at,
// last_scan_at and the digests), so it survives restarts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/tasks.h"
#include "db/db.h"
#include "db/time_text.h"
#include "reminders/digest_records.h"
#include "runtime/emitter.h"
#include "runtime/notifier.h"

namespace fennimar {

// What the scheduler asks of time: the current instant and a wait that a stop request ends.
class SchedulerClock {
  public:
    virtual ~SchedulerClock() = default;
    virtual Instant now() = 0;
    // Waits `d`; false when a stop was requested instead.
    virtual bool wait(std::stop_token stop, std::chrono::seconds d) = 0;
};

class SystemSchedulerClock final : public SchedulerClock {
  public:
    Instant now() override { return time_now(); }
    bool wait(std::stop_token stop, std::chrono::seconds d) override { return sleep_for(stop, d); }
};

// The application handle as the reminders reach it. Everything it refers to lives as long as
// the scheduler's task.
struct ReminderApp {
    Db& db;
    Emitter& events;
    Notifier& notifier;
    // Sets the tray tooltip for the unread count; any thread. May be empty (no tray).
    std::function<void(std::int64_t)> tooltip;
    SchedulerClock& clock;
    Tasks& tasks;
};

inline constexpr std::chrono::seconds kSchedulerTick{60};
inline constexpr std::uint64_t kInboxLimit = 50;

// Once, from the set-up step on the main thread: stores a first next_run_at, toasts digests
// still waiting for their toast, announces the unread count, runs one tick (the catch-up) and
// spawns the one-minute loop. The loop's handle is returned only so tests can stop it.
TaskHandle scheduler_start(ReminderApp& app);
// Forever until stopped: wait one tick, then scheduler_tick with the clock's instant.
void scheduler_loop(ReminderApp& app, std::stop_token stop);
// Runs the scan when enabled and due, then moves last_scan_at and next_run_at on, also when
// the run failed (no retry before the next week; missed weeks give one run).
void scheduler_tick(ReminderApp& app, Instant now);

// Scan and store under one Db hold: the new digest, none when nothing needs attention.
Result<std::optional<Digest>, DbError> digest_generate(ReminderApp& app, Instant now,
                                                       DigestTrigger trigger);
// Notifies with the digest's items; marks it shown once the notification is up. A failure is
// one stderr line and leaves the digest generated, to be toasted again at the next start.
void digest_toast_show(ReminderApp& app, const Digest& digest);
// The first k items as "title detail", then "等 {n} 项" when there are more than k.
std::vector<std::string> digest_toast_lines(const std::vector<DigestItem>& items, std::size_t k);
// Tooltip and "reminders-updated" with the unread count (0 when it cannot be read).
void reminders_updated_emit(ReminderApp& app);
// After the reminder settings changed: next_run_at from now and the stored schedule, enabled
// or not; never scans.
void scheduler_reschedule(ReminderApp& app);
// A scan now, by hand: the new digest's id or none. next_run_at and last_scan_at stay.
Result<std::optional<std::int64_t>, DbError> scheduler_run_manual(ReminderApp& app);

// One settings upsert; a failure is ignored.
void scheduler_config_set(ReminderApp& app, std::string_view key, const std::string& value);
// next_run_at, none when absent, unparsable or unreadable.
std::optional<Instant> next_run_at_get(ReminderApp& app);

}  // namespace fennimar
