#pragma once
// One complete exchange with the sync server: pull, push every dirty row in chunks of 300,
// pull again after a push, then tell the pages. One run at a time; later runs wait.

#include <optional>
#include <string>

#include "common/result.h"
#include "sync/sync_app.h"
#include "sync/sync_error.h"
#include "sync/views.h"

namespace fennimar {

inline constexpr std::size_t kPushChunk = 300;

Result<SyncResult, SyncError> sync_run(const SyncApp& app);

std::optional<std::string> sync_last_ok_get(Db& db);

}  // namespace fennimar
