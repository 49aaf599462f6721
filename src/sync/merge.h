#pragma once
// The merge of one pulled page into the local database, in one transaction: newest change wins
// per row (change times as UTC time text, compared as text, the local row wins a tie); entries
// and to-dos whose goal is unknown, and sub-goals whose parent is unknown, wait in sync_orphan
// until a page brings that goal; a merge reads only the records waiting for its page's goals.
// A record whose change time is no time, or whose texts the schema refuses, is logged and
// skipped. Sub-goals stay one level deep under a live parent: a server link that
// would break that is not applied, and the live sub-goals of a goal deleted by the server move
// to the top level. Works on a connection whose Db lock the caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"
#include "sync/wire_records.h"

namespace fennimar {

struct MergeCounts {
    std::uint32_t inserted = 0;
    std::uint32_t updated = 0;
    std::uint32_t deleted = 0;
    std::uint32_t orphaned = 0;

    // What a page adds to the pulled count.
    std::uint32_t pulled() const { return inserted + updated + deleted; }
};

Result<MergeCounts, DbError> sync_remote_apply(Connection& conn,
                                               const std::vector<RemoteRecord>& records);

// An RFC 3339 date-time of the years 0 to 9999 as UTC time text, the fraction dropped; none
// for any other text.
std::optional<std::string> sync_time_utc(std::string_view text);
// The same, with any other text unchanged.
std::string sync_time_normalize(std::string_view text);

// The member as text when the payload is an object and the member a string.
std::optional<std::string> json_str_get(const std::optional<WireJson>& payload,
                                        std::string_view key);
std::string json_str_get_or(const std::optional<WireJson>& payload, std::string_view key,
                            std::string_view def);

std::optional<std::int64_t> goal_id_by_sync_id(Connection& conn, std::string_view sync_id);

}  // namespace fennimar
