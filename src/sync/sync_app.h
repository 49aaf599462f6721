#pragma once
// The application handle as cloud sync reaches it: the managed states it uses and the ways out
// to the pages and the task runtime. Everything referred to outlives every task.

#include <stop_token>
#include <string_view>

#include "common/json.h"
#include "common/tasks.h"
#include "db/db.h"
#include "runtime/credentials.h"
#include "runtime/emitter.h"
#include "runtime/main_thread.h"
#include "sync/sync_ctx.h"

namespace fennimar {

struct SyncApp {
    Db& db;
    SyncCtx& ctx;
    CredentialStore* credentials;  // none when start-up registered no store
    Emitter& events;
    MainThread& main;
    Tasks& tasks;
    // The running task's stop request: ends waits and transfers early.
    std::stop_token stop{};
};

// Emits to every window from any thread: handed to the main thread behind what was posted
// before. A failed emit is ignored.
void sync_emit(const SyncApp& app, std::string_view event, Json payload);

}  // namespace fennimar
