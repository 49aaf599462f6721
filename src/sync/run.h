#pragma once
// One complete exchange with the sync server: pull, push every dirty row in chunks bounded by
// count and by bytes, pull again after a push, then tell the pages. One run at a time; later
// runs wait. A chunk the server refuses as too large (413) is split; a record it refuses alone
// stays dirty and is not sent again until it changes, and the run ends with RECORDS_REFUSED
// after doing everything else.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "sync/sync_app.h"
#include "sync/sync_error.h"
#include "sync/views.h"

namespace fennimar {

inline constexpr std::size_t kPushChunk = 300;
// Record text one push request carries past its first record: sent within the request's
// 10 s time-out at about 1 Mbit/s.
inline constexpr std::size_t kPushChunkBytes = std::size_t{1} << 20;

// Where each chunk ends (one past its last record), given the records' JSON sizes in the order
// collected: at most kPushChunk records, and no more than kPushChunkBytes unless the chunk holds
// a single record.
std::vector<std::size_t> push_chunk_ends(std::span<const std::size_t> record_bytes);

Result<SyncResult, SyncError> sync_run(const SyncApp& app);

std::optional<std::string> sync_last_ok_get(Db& db);

}  // namespace fennimar
