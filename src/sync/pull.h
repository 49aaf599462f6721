#pragma once
// The pull loop: the server's changes page by page from the stored cursor, each non-empty page
// merged in one transaction, the cursor stored after each page. It ends between pages on the
// task's stop request, and after a number of pages no honest account needs, so a server that
// always says more follow cannot hold the sync for ever; the next pull goes on from the
// stored cursor.

#include <cstdint>
#include <optional>

#include "sync/sync_app.h"
#include "sync/sync_error.h"

namespace fennimar {

// 500 records a page: five million records.
inline constexpr std::uint32_t kPullPageLimit = 10'000;

struct PullOutcome {
    std::uint32_t pulled = 0;  // rows changed by the pages merged, also before a failure
    std::uint32_t pages = 0;   // pages fetched
    std::optional<SyncError> error;
};

// Fetches at most `max_pages` pages; a server that still says more follow after them fails the
// pull with INTERNAL.
PullOutcome sync_pull(const SyncApp& app, std::uint32_t max_pages = kPullPageLimit);

}  // namespace fennimar
