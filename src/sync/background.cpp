/*
 * Starts sync runs that no user asked for, as tasks that work on their own copy of the SyncApp
 * with the task's stop token put in. The loop gathers the login state, the running flag and the
 * time since the last start, lets auto_sync_decide choose, and looks for unsent rows only when
 * that choice asks for it. The outcome of a run is ignored here.
 */
#include "sync/background.h"

#include <limits>

#include "sync/dirty_rows.h"
#include "sync/run.h"
#include "sync/session.h"

namespace fennimar {

AutoSyncStep auto_sync_decide(bool logged_in, bool syncing,
                              std::optional<std::int64_t> elapsed_secs, std::int64_t interval_secs,
                              std::int64_t dirty_after_secs) {
    if (!logged_in || syncing) return AutoSyncStep::Skip;
    // No earlier start counts as endless time, so the first check after a login runs at once.
    const std::int64_t elapsed = elapsed_secs.value_or(std::numeric_limits<std::int64_t>::max());
    if (elapsed >= interval_secs) return AutoSyncStep::Run;
    // With an interval of 300 and a dirty limit of 15, 10 s gives Skip, 15 s CheckDirty and 300 s
    // Run.
    if (elapsed < dirty_after_secs) return AutoSyncStep::Skip;
    return AutoSyncStep::CheckDirty;
}

void sync_spawn_once(const SyncApp& app) {
    // A login whose own task was stopped (the program is ending) starts nothing more.
    if (app.stop.stop_requested()) return;
    app.tasks.spawn("sync once", [app](std::stop_token stop) {
        SyncApp own = app;
        own.stop = stop;
        ignore(sync_run(own));  // the run tells the pages its outcome ("sync-state")
    });
}

TaskHandle sync_start_background(const SyncApp& app, AutoSyncTiming timing) {
    if (auth_state(app.db, app.credentials)) sync_spawn_once(app);
    return app.tasks.spawn("auto sync", [app, timing](std::stop_token stop) {
        SyncApp own = app;
        own.stop = stop;
        while (sleep_for(stop, timing.tick)) {
            std::optional<std::int64_t> elapsed;
            {
                std::lock_guard lock(own.ctx.last_start_mu);
                if (own.ctx.last_start)
                    elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::steady_clock::now() - *own.ctx.last_start)
                                  .count();
            }
            const bool logged_in = auth_state(own.db, own.credentials).has_value();
            // Logged out, the answer is Skip whatever the interval, so the setting is not read
            // then.
            const auto step =
                auto_sync_decide(logged_in, own.ctx.syncing.load(), elapsed,
                                 logged_in ? sync_interval_get(own.db) : kSyncIntervalDefault,
                                 timing.dirty_after_secs);
            if (step == AutoSyncStep::Skip) continue;
            if (step == AutoSyncStep::CheckDirty) {
                // Rows the server refused wait until they change; alone they start no run.
                std::vector<DirtyRow> held;
                {
                    // Copied so that refused_mu is released before the database is locked; the two
                    // are never held together here.
                    std::lock_guard lock(own.ctx.refused_mu);
                    held = own.ctx.refused;
                }
                // Lives only inside this block, so the database is unlocked again before sync_run
                // starts.
                auto guard = own.db.lock();
                if (!guard) continue;
                auto dirty = sync_dirty_any(guard->conn(), held);
                if (!dirty || !*dirty) continue;
            }
            ignore(sync_run(own));  // as in sync_spawn_once
        }
    });
}

}  // namespace fennimar
