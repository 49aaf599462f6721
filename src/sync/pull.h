#pragma once
// The pull loop: the server's changes page by page from the stored cursor, each non-empty page
// merged in one transaction, the cursor stored after each page.

#include <cstdint>
#include <optional>

#include "sync/sync_app.h"
#include "sync/sync_error.h"

namespace fennimar {

struct PullOutcome {
    std::uint32_t pulled = 0;  // rows changed by the pages merged, also before a failure
    std::optional<SyncError> error;
};

PullOutcome sync_pull(const SyncApp& app);

}  // namespace fennimar
