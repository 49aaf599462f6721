#pragma once
// Reads and writes of provider_config, the model providers. A row holds the credential-store entry
// of its key, never the key. The caller holds the Db lock for the whole call; statements are
// prepared anew on every call. At most one row is default: the insert of a default and the move
// of the default clear the flag everywhere first, in one transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/provider_records.h"
#include "common/result.h"
#include "db/error.h"
#include "db/sqlite.h"
#include "db/time_text.h"

namespace fennimar {

inline constexpr const char* PROVIDER_COLUMNS =
    "id, name, provider_type, base_url, model, api_key_ref, is_default, enabled, created_at";

Result<ProviderConfig, DbError> provider_config_row_map(const Statement& row);

// The row that is both default and enabled, or none.
Result<std::optional<ProviderConfig>, DbError> provider_repo_get_default(Connection& conn);
Result<std::optional<ProviderConfig>, DbError> provider_repo_get(Connection& conn, std::int64_t id);
// Every row, disabled ones included, by id.
Result<std::vector<ProviderConfig>, DbError> provider_repo_list(Connection& conn);
// Inserts (enabled; made the only default when asked) and reads the row back after the commit.
Result<ProviderConfig, DbError> provider_repo_insert(Connection& conn, const NewProviderConfig& row,
                                                     Instant now);
// Makes this row the only default and enables it; a missing id still clears every flag.
Result<void, DbError> provider_repo_set_default(Connection& conn, std::int64_t id);
Result<void, DbError> provider_repo_set_key_ref(Connection& conn, std::int64_t id,
                                                const std::string& api_key_ref);

}  // namespace fennimar
