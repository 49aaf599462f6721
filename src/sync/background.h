#pragma once
// When a sync starts without the user: once at start-up and after each login, and the
// auto-sync loop that looks every 5 s whether the interval has passed, or 15 s when rows wait.

#include <chrono>
#include <cstdint>
#include <optional>

#include "sync/sync_app.h"

namespace fennimar {

struct AutoSyncTiming {
    std::chrono::milliseconds tick{5000};
    std::int64_t dirty_after_secs = 15;
};

enum class AutoSyncStep { Skip, CheckDirty, Run };

// One check of the loop: `elapsed_secs` since the last run started, none when none has.
AutoSyncStep auto_sync_decide(bool logged_in, bool syncing,
                              std::optional<std::int64_t> elapsed_secs, std::int64_t interval_secs,
                              std::int64_t dirty_after_secs);

// A sync when logged in, then the loop; both as tasks. The loop's handle, for tests.
TaskHandle sync_start_background(const SyncApp& app, AutoSyncTiming timing = {});
// One sync as a task of its own; nobody waits for it.
void sync_spawn_once(const SyncApp& app);

}  // namespace fennimar
