#pragma once
// The pull loop: the server's changes page by page from the stored cursor, each non-empty page
// merged in one transaction, the cursor stored after each page. It ends between pages on the
// task's stop request, and after a number of pages no honest account needs, so a server that
// always says more follow cannot hold the sync for ever; the next pull goes on from the
// stored cursor.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sync/api.h"
#include "sync/sync_app.h"
#include "sync/sync_error.h"

namespace fennimar {

// 500 records a page: five million records.
inline constexpr std::uint32_t kPullPageLimit = 10'000;

struct PullOutcome {
    std::uint32_t pulled = 0;  // rows changed by the pages merged, also before a failure
    std::uint32_t pages = 0;   // pages fetched
    // Records a page asked for at the end: where a later pull of the same run starts.
    std::size_t limit = 0;
    std::optional<SyncError> error;
};

// Fetches at most `max_pages` pages of at most `limit` records. A page whose answer outgrows its
// cap is asked for again from the same cursor with half the limit, down to one record, and the
// smaller limit is kept; one record that outgrows the cap alone fails the pull with
// RECORD_TOO_LARGE. A server that still says more follow after `max_pages` fails it with
// INTERNAL.
PullOutcome sync_pull(const SyncApp& app, std::uint32_t max_pages = kPullPageLimit,
                      std::size_t limit = kSyncPageLimit);

}  // namespace fennimar
