/*
 * Supplies the reminder tests with database rows, recorders and a clock that moves without
 * sleeping. Set-up helpers abort the process on bad input or a database error, so a broken fixture
 * cannot pass for a test result. The recorders and the clock each hold their own mutex, since the
 * scheduler may use them from another thread while the test reads copies.
 */
#include "support/reminder_rig.h"

#include <cstdio>
#include <cstdlib>

#include "db/settings.h"
#include "reminders/settings.h"

namespace fennimar::test {

Instant at(std::string_view time_text) {
    auto t = time_parse(time_text);
    if (!t) {
        // The view need not end in a null, so its length is passed along.
        std::fprintf(stderr, "bad time text in test: %.*s\n", static_cast<int>(time_text.size()),
                     time_text.data());
        std::abort();
    }
    return *t;
}

std::int64_t goal_row_add(Connection& conn, const GoalRow& row) {
    // ?3 is used three times: last_activity_at also fills created_at and updated_at.
    auto r = conn.execute(
        "INSERT INTO goal (title, status, last_activity_at, due_date, paused_at, parent_id, "
        "deleted_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?3, ?3)",
        row.title, row.status, row.last_activity_at, row.due_date, row.paused_at, row.parent_id,
        row.deleted_at);
    if (!r) {
        std::fprintf(stderr, "goal_row_add: %s\n", r.error().text.c_str());
        std::abort();
    }
    return conn.last_insert_rowid();
}

void setting_put(Connection& conn, std::string_view key, std::string_view value) {
    if (!config_write(conn, key, value)) std::abort();
}

std::optional<std::string> setting(Connection& conn, std::string_view key) {
    auto v = config_get(conn, key);
    if (!v) std::abort();
    return *v;
}

Result<void> RecordingNotifier::show(std::string_view title, std::string_view body) {
    std::function<void()> during;
    {
        std::lock_guard lock(mutex_);
        // Copied out and called unlocked, so the callback may use this notifier. A failure it sets
        // already applies to the current show, because failure_ is read afterwards.
        during = during_;
    }
    if (during) during();
    std::lock_guard lock(mutex_);
    if (failure_) return fail(*failure_);
    shown_.push_back({std::string(title), std::string(body)});
    return {};
}

void RecordingNotifier::set_during_show(std::function<void()> during) {
    std::lock_guard lock(mutex_);
    during_ = std::move(during);
}

std::vector<RecordingNotifier::Shown> RecordingNotifier::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void RecordingNotifier::set_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

void RecordingTooltips::add(std::int64_t unread) {
    std::lock_guard lock(mutex_);
    counts_.push_back(unread);
}

std::vector<std::int64_t> RecordingTooltips::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

Instant SteppedClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

bool SteppedClock::wait(std::stop_token stop, std::chrono::seconds d) {
    std::lock_guard lock(mutex_);
    if (stop.stop_requested()) return false;
    // With now 09:00, end 09:01 and waits of 60 s, the first wait reaches 09:01 and returns true;
    // the second would reach 09:02, so it returns false and the clock stays at 09:01.
    if (end_ && now_ + d > *end_) return false;
    now_ += d;
    return true;
}

void SteppedClock::set(Instant t) {
    std::lock_guard lock(mutex_);
    now_ = t;
}

void SteppedClock::stop_after(Instant end) {
    std::lock_guard lock(mutex_);
    end_ = end;
}

// Members are built in declaration order, so tasks does not exist yet when app is given it.
ReminderRig::ReminderRig(Instant start)
    : clock(start),
      app{tdb.db(), events, notifier, [this](std::int64_t n) { tooltip_counts.add(n); }, clock,
          tasks} {}

// The guard ends with the return statement, so the caller holds the connection without the lock.
Connection& ReminderRig::guard_conn() {
    // Db owns the connection; the guard only proves it is not poisoned.
    return tdb.lock().conn();
}

std::vector<std::int64_t> ReminderRig::updates() const {
    std::vector<std::int64_t> out;
    for (const auto& e : events.recorded())
        if (e.event == "reminders-updated") out.push_back(e.payload.get<std::int64_t>());
    return out;
}

}  // namespace fennimar::test
