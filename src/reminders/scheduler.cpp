#include "reminders/scheduler.h"

#include <cstdio>

#include "db/settings.h"
#include "reminders/settings.h"
#include "reminders/digest_repo.h"
#include "reminders/next_run.h"
#include "reminders/scan.h"

namespace fennimar {
namespace {

// Background failures have no one to answer: one line on stderr, then carry on.
void log_line(std::string_view context, std::string_view error) {
    std::string line = std::string(context) + ": " + std::string(error) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The stored schedule; what a poisoned lock or failed read leaves is the default (on, Monday
// 9:00). None only when the lock is poisoned and the caller must stop.
std::optional<ReminderSchedule> schedule_read(ReminderApp& app) {
    auto guard = app.db.lock();
    if (!guard) return std::nullopt;
    auto schedule = reminder_schedule_get(guard->conn());
    return schedule ? *schedule : ReminderSchedule{};
}

Result<ReminderThresholds, DbError> thresholds_read(Connection& conn) {
    ReminderThresholds t;
    t.idle_days = FM_TRY(config_get_i64(conn, config_key::kIdleDays, kIdleDaysDefault));
    t.due_soon_days = FM_TRY(config_get_i64(conn, config_key::kDueSoonDays, kDueSoonDaysDefault));
    t.paused_days = FM_TRY(config_get_i64(conn, config_key::kPausedDays, kPausedDaysDefault));
    return t;
}

}  // namespace

TaskHandle scheduler_start(ReminderApp& app) {
    const Instant now = app.clock.now();
    if (!next_run_at_get(app)) {
        // The first start (or an unreadable value): the next occurrence, whatever `enabled` says.
        if (auto guard = app.db.lock()) {
            auto read = reminder_schedule_get(guard->conn());
            const ReminderSchedule schedule = read ? *read : ReminderSchedule{};
            guard.reset();
            scheduler_config_set(app, config_key::kNextRunAt,
                                 time_format(next_run_compute(now, schedule.weekday,
                                                              schedule.hour)));
        }
    }
    std::vector<Digest> pending;
    if (auto guard = app.db.lock()) {
        if (auto list = digest_repo_list_pending(guard->conn())) pending = std::move(*list);
    }
    for (const Digest& d : pending) digest_toast_show(app, d);
    reminders_updated_emit(app);
    scheduler_tick(app, now);
    return app.tasks.spawn("提醒调度", [&app](std::stop_token stop) { scheduler_loop(app, stop); });
}

void scheduler_loop(ReminderApp& app, std::stop_token stop) {
    while (app.clock.wait(stop, kSchedulerTick)) scheduler_tick(app, app.clock.now());
}

void scheduler_tick(ReminderApp& app, Instant now) {
    const auto schedule = schedule_read(app);
    if (!schedule || !schedule->enabled) return;
    const auto due_at = next_run_at_get(app);
    if (!due_at || now < *due_at) return;

    auto digest = digest_generate(app, now, DigestTrigger::Scheduled);
    if (!digest) {
        log_line("提醒生成失败", db_error_display(digest.error()));
    } else if (*digest) {
        digest_toast_show(app, **digest);
        reminders_updated_emit(app);
    }
    // The schedule is read again under the lock that writes: a settings change that landed
    // while this run scanned and toasted has rescheduled already, and its day and hour stay.
    auto guard = app.db.lock();
    if (!guard) return;
    Connection& conn = guard->conn();
    auto current = reminder_schedule_get(conn);
    const ReminderSchedule now_schedule = current ? *current : *schedule;
    const Instant next = next_run_compute(now, now_schedule.weekday, now_schedule.hour);
    // Bookkeeping with nobody to answer, as scheduler_config_set.
    ignore(config_write(conn, config_key::kLastScanAt, time_format(now)));
    ignore(config_write(conn, config_key::kNextRunAt, time_format(next)));
}

Result<std::optional<Digest>, DbError> digest_generate(ReminderApp& app, Instant now,
                                                       DigestTrigger trigger) {
    auto guard = app.db.lock();
    if (!guard) return fail(db_error_corrupt("数据库连接不可用"));
    Connection& conn = guard->conn();
    const ReminderThresholds thresholds = FM_TRY(thresholds_read(conn));
    const auto candidates = FM_TRY(reminder_scan(conn, now, thresholds));
    const auto items = digest_items_build(candidates, now);
    if (items.empty()) return std::optional<Digest>();
    return std::optional<Digest>(FM_TRY(digest_repo_insert(conn, now, trigger, items)));
}

void digest_toast_show(ReminderApp& app, const Digest& digest) {
    std::vector<DigestItem> items;
    {
        auto guard = app.db.lock();
        if (!guard) return;
        // Its own items, not a search among the newest: a digest still waiting for its toast
        // is shown however many digests came after it.
        if (auto read = digest_repo_items(guard->conn(), digest.id)) items = std::move(*read);
    }
    if (items.empty()) return;
    const std::string title = std::to_string(items.size()) + " 个目标需要你关注";
    std::string body;
    for (const std::string& line : digest_toast_lines(items, 3)) {
        if (!body.empty()) body += " · ";
        body += line;
    }
    if (auto shown = app.notifier.show(title, body); !shown) {
        log_line("Toast 发送失败(将保留在收件箱)", shown.error());
        return;
    }
    if (auto guard = app.db.lock()) {
        // Left unmarked, the digest is toasted again at the next start: repeated, never lost.
        ignore(digest_repo_set_status(guard->conn(), digest.id, DigestStatus::Shown));
    }
}

std::vector<std::string> digest_toast_lines(const std::vector<DigestItem>& items, std::size_t k) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < items.size() && i < k; ++i)
        lines.push_back(items[i].goal_title + " " + items[i].detail);
    if (items.size() > k) lines.push_back("等 " + std::to_string(items.size()) + " 项");
    return lines;
}

void reminders_updated_emit(ReminderApp& app) {
    std::int64_t count = 0;
    if (auto guard = app.db.lock()) {
        if (auto read = digest_repo_count_unread(guard->conn())) count = *read;
    }
    if (app.tooltip) app.tooltip(count);
    app.events.emit_all("reminders-updated", count);
}

void scheduler_reschedule(ReminderApp& app) {
    const Instant now = app.clock.now();
    const auto schedule = schedule_read(app);
    if (!schedule) return;
    scheduler_config_set(app, config_key::kNextRunAt,
                         time_format(next_run_compute(now, schedule->weekday, schedule->hour)));
}

Result<std::optional<std::int64_t>, DbError> scheduler_run_manual(ReminderApp& app) {
    const Instant now = app.clock.now();
    auto digest = FM_TRY(digest_generate(app, now, DigestTrigger::Manual));
    if (!digest) {
        reminders_updated_emit(app);
        return std::optional<std::int64_t>();
    }
    digest_toast_show(app, *digest);
    reminders_updated_emit(app);
    return std::optional<std::int64_t>(digest->id);
}

void scheduler_config_set(ReminderApp& app, std::string_view key, const std::string& value) {
    // Bookkeeping with nobody to answer: the loop carries on with what is stored.
    if (auto guard = app.db.lock()) ignore(config_write(guard->conn(), key, value));
}

std::optional<Instant> next_run_at_get(ReminderApp& app) {
    auto guard = app.db.lock();
    if (!guard) return std::nullopt;
    auto text = config_get(guard->conn(), config_key::kNextRunAt);
    if (!text || !*text) return std::nullopt;
    auto at = time_parse(**text);
    if (!at) return std::nullopt;
    return *at;
}

}  // namespace fennimar
