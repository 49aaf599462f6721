#pragma once
// Reminder tests: goal rows with chosen times, a notifier that records or refuses, a clock the
// test drives, and the reminders' handle over a real database.
//
//   ReminderRig rig(at("2026-03-03T09:00:00Z"));
//   goal_row_add(rig.conn(), {.title = "读书", .last_activity_at = "2026-02-01T00:00:00Z"});
//   scheduler_tick(rig.app, rig.clock.now());
//   rig.notifier.shown() // {title, body} of every notification

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/tasks.h"
#include "db/time_text.h"
#include "reminders/scheduler.h"
#include "support/recording_emitter.h"
#include "support/test_db.h"

namespace fennimar::test {

// "2026-03-03T09:00:00Z" as an instant; aborts on a malformed text.
Instant at(std::string_view time_text);

struct GoalRow {
    std::string title = "目标";
    std::string status = "active";
    std::string last_activity_at = "2026-01-01T00:00:00Z";
    std::optional<std::string> due_date = std::nullopt;
    std::optional<std::string> paused_at = std::nullopt;
    std::optional<std::int64_t> parent_id = std::nullopt;
    std::optional<std::string> deleted_at = std::nullopt;
};

// Inserts the row as given; its id.
std::int64_t goal_row_add(Connection& conn, const GoalRow& row);
// A setting as stored text.
void setting_put(Connection& conn, std::string_view key, std::string_view value);
std::optional<std::string> setting(Connection& conn, std::string_view key);

// Shows may come from any thread.
class RecordingNotifier final : public Notifier {
  public:
    struct Shown {
        std::string title;
        std::string body;
    };
    Result<void> show(std::string_view title, std::string_view body) override;
    // Every notification shown so far, oldest first.
    std::vector<Shown> shown() const;
    // When set, every show fails with this text.
    void set_failure(std::optional<std::string> failure);
    // Runs inside every show, on the showing thread, before it records: what happens while a
    // run is toasting.
    void set_during_show(std::function<void()> during);

  private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::optional<std::string> failure_;
    std::function<void()> during_;
};

// The unread counts handed to the tray tooltip, from any thread.
class RecordingTooltips {
  public:
    void add(std::int64_t unread);
    std::vector<std::int64_t> counts() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::int64_t> counts_;
};

// Time moves only when the scheduler waits: each wait adds its length, until `end` is passed,
// where the wait reports a stop. A week of ticks runs in moments.
class SteppedClock final : public SchedulerClock {
  public:
    explicit SteppedClock(Instant start) : now_(start) {}
    Instant now() override;
    bool wait(std::stop_token stop, std::chrono::seconds d) override;
    void set(Instant t);
    // Waits after this instant stop the loop.
    void stop_after(Instant end);

  private:
    std::mutex mutex_;
    Instant now_;
    std::optional<Instant> end_;
};

struct ReminderRig {
    explicit ReminderRig(Instant start);
    // For set-up and checks while no scheduler task runs.
    Connection& conn() { return guard_conn(); }

    TestDb tdb;
    RecordingEmitter events;
    RecordingNotifier notifier;
    SteppedClock clock;
    RecordingTooltips tooltip_counts;
    ReminderApp app;
    // Last, so that a running loop stops before anything it uses goes.
    Tasks tasks;

    // "reminders-updated" payloads in order.
    std::vector<std::int64_t> updates() const;
    // The tray tooltip's unread counts in order.
    std::vector<std::int64_t> tooltips() const { return tooltip_counts.counts(); }

  private:
    Connection& guard_conn();
};

}  // namespace fennimar::test
