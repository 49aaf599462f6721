#pragma once
// The managed state that cloud sync shares: the HTTP client, the one-sync-at-a-time lock, the
// session cache and what the auto-sync loop reads. Built once at start-up, never replaced.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

namespace fennimar {

// Settings and the shared connection pool of every server request. Copies share the pool.
struct HttpClient {
    struct Pool;
    std::shared_ptr<Pool> pool;
    std::chrono::seconds total_timeout{10};
    // Attaches the shared pool and the time-out to a curl easy handle (a CURL*).
    void apply(void* curl_easy) const;
};

struct AuthSession {
    std::string access_token;
    std::string refresh_token;
    std::string expires_at;  // UTC time text
};

struct SyncCtx {
    HttpClient http;
    // Held by a sync run for its whole length; later runs wait.
    std::mutex run_lock;
    std::mutex session_mu;
    std::optional<AuthSession> session;
    std::mutex last_start_mu;
    std::optional<std::chrono::steady_clock::time_point> last_start;
    std::atomic<bool> syncing{false};
};

// Fails with "构建 HTTP 客户端失败" and the client's error.
Result<std::shared_ptr<SyncCtx>> sync_ctx_new();

}  // namespace fennimar
