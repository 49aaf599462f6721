#pragma once
// The digest store: the digests that reminder scans write, with their items. Every operation
// works on a connection whose Db lock the caller holds; none locks by itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/digest_unread.h"
#include "db/error.h"
#include "db/sqlite.h"
#include "db/time_text.h"
#include "reminders/digest_records.h"
#include "reminders/views.h"

namespace fennimar {

// One item to write.
struct DigestItemDraft {
    std::string detail;
    std::int64_t goal_id = 0;
    ReminderReason reason = ReminderReason::IdleTooLong;
};

// Writes the digest (status generated) and its items in one transaction and reads it back.
// `items` is never empty. Nothing of the call remains when any step fails.
Result<Digest, DbError> digest_repo_insert(Connection& conn, Instant now, DigestTrigger trigger,
                                           const std::vector<DigestItemDraft>& items);
Result<std::optional<Digest>, DbError> digest_repo_get(Connection& conn, std::int64_t id);
// Status generated, oldest first.
Result<std::vector<Digest>, DbError> digest_repo_list_pending(Connection& conn);
// The newest `limit` digests (generated_at, then id, descending), each with all its items.
Result<std::vector<DigestWithItems>, DbError> digest_repo_list_recent(Connection& conn,
                                                                      std::uint64_t limit);
// One digest's items in ascending id, titled by their goal row ("(已删除目标)" without one).
Result<std::vector<DigestItem>, DbError> digest_repo_items(Connection& conn,
                                                          std::int64_t digest_id);
// Sets the status whatever it was; an id without a row is no error.
Result<void, DbError> digest_repo_set_status(Connection& conn, std::int64_t id,
                                             DigestStatus status);
// Every digest not yet dismissed becomes dismissed.
Result<void, DbError> digest_repo_dismiss_all(Connection& conn);

}  // namespace fennimar
