#pragma once
// The managed state that cloud sync shares: the HTTP client, the one-sync-at-a-time lock, the
// session cache and what the auto-sync loop reads. Built once at start-up, never replaced.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "sync/dirty_rows.h"

namespace fennimar {

struct AuthSession {
    std::string access_token;
    std::string refresh_token;
    std::string expires_at;  // UTC time text
};

inline constexpr std::chrono::seconds kSyncRequestTimeout{10};

struct SyncCtx {
    HttpClient http;  // the program's one client, 10 s total per request
    // Held by a sync run for its whole length; later runs wait.
    std::mutex run_lock;
    std::mutex session_mu;
    std::optional<AuthSession> session;
    std::mutex last_start_mu;
    std::optional<std::chrono::steady_clock::time_point> last_start;
    std::atomic<bool> syncing{false};
    // Rows the server refused as too large, as they were then: not sent again while they stay
    // so. Kept by runs; read by the auto-sync loop.
    std::mutex refused_mu;
    std::vector<DirtyRow> refused;
};

// Requests go through `http` (the program's one client) with the sync time-out.
std::shared_ptr<SyncCtx> sync_ctx_new(const HttpClient& http);

}  // namespace fennimar
