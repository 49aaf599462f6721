/*
 * Answers the named calls about reminder settings and the digest inbox, and hooks them into the
 * command registry. Plain functions do the work under the Db lock and turn database errors into
 * text; the handlers registered at the end read the arguments and wrap each result as an answer.
 * Functions that change the store keep their guard in an inner block, so the lock is released
 * before they call the scheduler, which takes it again itself.
 */
#include "reminders/reminder_commands.h"

#include "db/settings.h"
#include "reminders/settings.h"
#include "db/db_text.h"
#include "ipc/invoke.h"

namespace fennimar {
namespace {

// Runs `body` with the reminders' handle, or refuses the call when start-up did not register it.
template <class Body>
Answer with_app(Call& call, Body body) {
    // Looked up on each call, not at registration.
    ReminderApp* app = call.app().state.get<ReminderApp>();
    if (!app) return Answer::error(state_not_managed_text("reminders", call.command()));
    return body(*app);
}

}  // namespace

Result<ReminderSettings> reminder_settings_get(Db& db) {
    DbGuard guard = FM_TRY(db_lock(db));
    Connection& conn = guard.conn();
    // Unlike the scheduler, which falls back to the default schedule, a failed read is reported
    // here.
    const ReminderSchedule schedule = FM_TRY(db_text(reminder_schedule_get(conn)));
    ReminderSettings s;
    s.enabled = schedule.enabled;
    s.weekday = schedule.weekday;
    s.hour = schedule.hour;
    // The three thresholds use the same keys and defaults as the scheduler's thresholds_read, so
    // they match what a scan would apply.
    s.idle_days = FM_TRY(db_text(config_get_i64(conn, config_key::kIdleDays, kIdleDaysDefault)));
    s.due_soon_days =
        FM_TRY(db_text(config_get_i64(conn, config_key::kDueSoonDays, kDueSoonDaysDefault)));
    s.paused_days =
        FM_TRY(db_text(config_get_i64(conn, config_key::kPausedDays, kPausedDaysDefault)));
    return s;
}

Result<void> reminder_settings_set(ReminderApp& app, const ReminderSettings& s) {
    // next_run_compute finds no day for weekday 7 and would fall back to now plus 7 days; it would
    // cap hour 24 to 23.
    if (s.weekday > 6) return fail(std::string("星期取值应为 0(周日)到 6(周六)"));
    if (s.hour > 23) return fail(std::string("小时取值应为 0 到 23"));
    // With 0 days the idle cutoff would be now itself, and the due-soon range would be empty.
    // There is no upper limit, because scan_bound copes with huge values.
    if (s.idle_days < 1 || s.due_soon_days < 1 || s.paused_days < 1)
        return fail(std::string("阈值天数必须为正整数"));
    {
        DbGuard guard = FM_TRY(db_lock(app.db));
        Connection& conn = guard.conn();
        // The lambda gives the writes one DbError scope: the first failure returns before the
        // commit, and db_text converts the error once.
        auto write = [&]() -> Result<void, DbError> {
            Transaction tx = FM_TRY(Transaction::begin(conn));
            FM_TRY_VOID(config_write(conn, config_key::kReminderEnabled, s.enabled ? "1" : "0"));
            FM_TRY_VOID(config_write(conn, config_key::kReminderWeekday, std::to_string(s.weekday)));
            FM_TRY_VOID(config_write(conn, config_key::kReminderHour, std::to_string(s.hour)));
            FM_TRY_VOID(config_write(conn, config_key::kIdleDays, std::to_string(s.idle_days)));
            FM_TRY_VOID(
                config_write(conn, config_key::kDueSoonDays, std::to_string(s.due_soon_days)));
            FM_TRY_VOID(config_write(conn, config_key::kPausedDays, std::to_string(s.paused_days)));
            return tx.commit();
        };
        FM_TRY_VOID(db_text(write()));
    }
    // Must follow the commit, since it reads the schedule back from the store.
    scheduler_reschedule(app);
    return {};
}

Result<bool> reminder_run_now(ReminderApp& app) {
    // The run shows its own toast and announces the unread count, so nothing is emitted here.
    const auto id = FM_TRY(db_text(scheduler_run_manual(app)));
    return id.has_value();
}

Result<std::int64_t> reminder_unread_count(Db& db) {
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(digest_repo_count_unread(guard.conn()));
}

Result<std::vector<DigestWithItems>> digest_list(Db& db) {
    DbGuard guard = FM_TRY(db_lock(db));
    return db_text(digest_repo_list_recent(guard.conn(), kInboxLimit));
}

Result<void> digest_dismiss(ReminderApp& app, std::int64_t id) {
    {
        DbGuard guard = FM_TRY(db_lock(app.db));
        FM_TRY_VOID(db_text(digest_repo_set_status(guard.conn(), id, DigestStatus::Dismissed)));
    }
    // Recounts under its own lock; a failed write has returned before this.
    reminders_updated_emit(app);
    return {};
}

Result<void> digest_dismiss_all(ReminderApp& app) {
    {
        DbGuard guard = FM_TRY(db_lock(app.db));
        FM_TRY_VOID(db_text(digest_repo_dismiss_all(guard.conn())));
    }
    reminders_updated_emit(app);
    return {};
}

// Handlers that need just the store take Db directly; the rest go through with_app, which runs the
// body before returning, so capturing by reference is sound.
void register_reminder_commands(CommandRegistry& r) {
    r.bind<Db>("reminder_settings_get",
               [](Call&, Db& db) { return answer_from(reminder_settings_get(db)); });
    r.bind<Db>("reminder_settings_set", [](Call& c, Db&) {
        return with_app(c, [&](ReminderApp& app) {
            ReminderSettings s;
            s.enabled = c.boolean("enabled");
            s.weekday = c.u32("weekday");
            s.hour = c.u32("hour");
            s.idle_days = c.i64("idleDays");
            s.due_soon_days = c.i64("dueSoonDays");
            s.paused_days = c.i64("pausedDays");
            return answer_from(reminder_settings_set(app, s));
        });
    });
    r.bind<>("reminder_run_now", [](Call& c) {
        return with_app(c, [](ReminderApp& app) { return answer_from(reminder_run_now(app)); });
    });
    r.bind<Db>("reminder_unread_count",
               [](Call&, Db& db) { return answer_from(reminder_unread_count(db)); });
    r.bind<Db>("digest_list", [](Call&, Db& db) { return answer_from(digest_list(db)); });
    r.bind<Db>("digest_dismiss", [](Call& c, Db&) {
        const std::int64_t id = c.i64("id");
        return with_app(c, [&](ReminderApp& app) { return answer_from(digest_dismiss(app, id)); });
    });
    r.bind<Db>("digest_dismiss_all", [](Call& c, Db&) {
        return with_app(c, [](ReminderApp& app) { return answer_from(digest_dismiss_all(app)); });
    });
}

}  // namespace fennimar
