#pragma once
// What the program remembers of the logged-in account: the tokens in the credential store (and
// nowhere else), the user, phone and token expiry in app_config, and a copy in the session
// cache. Also the synchronous account and interval commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "sync/sync_app.h"
#include "sync/sync_error.h"
#include "sync/views.h"
#include "sync/wire_records.h"

namespace fennimar {

inline constexpr std::string_view kAccessTokenEntry = "sync-access-token";
inline constexpr std::string_view kRefreshTokenEntry = "sync-refresh-token";
// A token from the server that could not travel as a header value is refused, never stored.
inline constexpr std::string_view kTokenControlChar = "服务器返回的 token 含有控制字符";
inline constexpr std::int64_t kSyncIntervalMin = 300;
inline constexpr std::int64_t kSyncIntervalMax = 14400;
inline constexpr std::int64_t kSyncIntervalDefault = 3600;

// Settings through Db, one statement each; failures read as absent or are skipped.
std::optional<std::string> app_config_get(Db& db, std::string_view key);
void app_config_set(Db& db, std::string_view key, std::string_view value);
void app_config_delete(Db& db, std::string_view key);

// Seconds of `expires_in`: a JSON integer, else 3600; the expiry as time text (3600 s ahead
// when the sum has no four-digit year).
std::string expiry_from(const WireJson& data);

std::optional<AuthSession> session_load(const SyncApp& app);
// Stores a login answer's tokens, account and expiry, fills the cache and emits "auth-changed".
Result<AuthState, SyncError> session_store_login(const SyncApp& app, std::string_view phone,
                                                 const WireJson& data);
void session_clear(const SyncApp& app);

std::optional<AuthState> auth_state(Db& db, CredentialStore* credentials);
std::int64_t sync_interval_get(Db& db);
Result<SyncStatus, std::string> sync_status(Db& db, CredentialStore* credentials);
Result<void, std::string> sync_set_interval(Db& db, std::int64_t secs);

}  // namespace fennimar
