#pragma once
// The program's side of the sync server protocol: the base URL, one JSON request with the
// answer envelope and one retry, requests that carry the access token and renew it, the token
// refresh and the account calls. Runs inside tasks; waits end early on the task's stop.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/text_limits.h"
#include "net/http_client.h"
#include "sync/sync_app.h"
#include "sync/sync_error.h"
#include "sync/views.h"
#include "sync/wire_records.h"

namespace fennimar {

inline constexpr std::string_view kSyncDefaultOrigin = "https://sync.fennimar.app";
inline constexpr std::string_view kSyncAppId = "fennimar";

// Records asked for by one pull page at first; a page that outgrows its cap is asked for again
// with half as many, down to one.
inline constexpr std::size_t kSyncPageLimit = 500;
// The longest JSON text of one record this program writes: every text of its row at its limit,
// each character one that JSON writes as six bytes ("\u0001"), and room for the sync ids, times
// and enumeration texts around them.
inline constexpr std::size_t kSyncRecordWireMax = 6 * kRowTextMaxChars + 4096;
// Room for one record in a pull page. Never less than files from before the text limits were
// given (128 KiB a record), whose longer texts must still pull as they did.
inline constexpr std::size_t kSyncRecordRoom =
    kSyncRecordWireMax > 128 * 1024 ? kSyncRecordWireMax : 128 * 1024;
// The largest record a page of one record carries: a peer without this program's limits, or a
// file from before them, may have pushed records far beyond kSyncRecordRoom.
inline constexpr std::size_t kSyncRecordMax = std::size_t{16} << 20;
// The answer body of a page of `limit` records and the envelope around them, never less than
// room for one record of kSyncRecordMax. A server that sends without end costs this much memory
// at most.
constexpr std::size_t sync_page_body_cap(std::size_t limit) {
    const std::size_t records = limit * kSyncRecordRoom;
    return 1024 * 1024 + (records > kSyncRecordMax ? records : kSyncRecordMax);
}
// Every answer is read within this cap: the largest is a pull page.
inline constexpr std::size_t kSyncBodyCap = sync_page_body_cap(kSyncPageLimit);
// Nesting of an answer beyond this is a malformed answer, refused before it is parsed.
inline constexpr std::size_t kSyncJsonDepthLimit = 64;

// The trimmed setting without trailing "/", or the default origin.
std::string sync_base_url_get(Db& db);

// Reads an answer's text into its envelope; the error describes why the text does not read.
using EnvelopeRead = std::function<Result<WireJson>(std::string_view text)>;
// A JSON value of the whole text.
Result<WireJson> envelope_parse(std::string_view text);

// At most two attempts, 600 ms apart: transport failures, unreadable answers with a server
// status and "INTERNAL" envelopes with a server status are retried; the rest are answered.
Result<WireJson, SyncError> api_send(const SyncApp& app, HttpMethod method,
                                     const std::string& url,
                                     const std::optional<std::string>& token,
                                     const std::optional<WireJson>& body,
                                     const EnvelopeRead& read = envelope_parse,
                                     std::size_t body_cap = kSyncBodyCap);

// Whether an access token running out at `expires` is renewed before a request at `now`.
bool token_needs_refresh(std::chrono::sys_seconds expires, std::chrono::sys_seconds now);

// With the access token, refreshed first when 60 s or less are left, and once more after an
// "UNAUTHORIZED" answer. `read` reads the answers of the request itself (not of the refresh).
Result<WireJson, SyncError> api_request_authed(const SyncApp& app, HttpMethod method,
                                               const std::string& url,
                                               const std::optional<WireJson>& body,
                                               const EnvelopeRead& read = envelope_parse,
                                               std::size_t body_cap = kSyncBodyCap);

// A refused refresh logs the account out and emits "auth-changed" with null.
Result<std::string, SyncError> auth_token_refresh(const SyncApp& app,
                                                  const std::string& refresh_token);

Result<AuthState, SyncError> api_login_sms(const SyncApp& app, std::string_view phone,
                                           std::string_view code);
Result<void, SyncError> api_send_code(const SyncApp& app, std::string_view phone);
Result<AuthState, SyncError> api_login_password(const SyncApp& app, std::string_view phone,
                                                std::string_view password);
Result<AuthState, SyncError> api_reset_password(const SyncApp& app, std::string_view phone,
                                                std::string_view code, std::string_view password);
Result<void, SyncError> api_set_password(const SyncApp& app, std::string_view password);

}  // namespace fennimar
