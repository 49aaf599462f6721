#include "sync/sync_ctx.h"

#include <curl/curl.h>

#include <array>

namespace fennimar {

// One curl share handle keeps connections and DNS answers for every request; curl asks for
// a lock per data kind because requests run on several threads at once.
struct HttpClient::Pool {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    ~Pool() {
        if (share) curl_share_cleanup(share);
    }
};

namespace {

void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HttpClient::Pool*>(user)->locks[data].lock();
}
void unlock_cb(CURL*, curl_lock_data data, void* user) {
    static_cast<HttpClient::Pool*>(user)->locks[data].unlock();
}

Result<HttpClient> http_client_new(std::chrono::seconds timeout) {
    // Idempotent and thread-safe in curl 7.84+; start-up calls it before any thread exists.
    if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
        return fail(std::string(curl_easy_strerror(rc)));
    auto pool = std::make_shared<HttpClient::Pool>();
    pool->share = curl_share_init();
    if (!pool->share) return fail(std::string("curl_share_init failed"));
    CURLSHcode sc = curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lock_cb);
    if (sc == CURLSHE_OK) sc = curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlock_cb);
    if (sc == CURLSHE_OK) sc = curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get());
    if (sc == CURLSHE_OK)
        sc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    if (sc == CURLSHE_OK) sc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (sc != CURLSHE_OK) return fail(std::string(curl_share_strerror(sc)));
    return HttpClient{std::move(pool), timeout};
}

}  // namespace

void HttpClient::apply(void* curl_easy) const {
    CURL* easy = static_cast<CURL*>(curl_easy);
    if (pool) curl_easy_setopt(easy, CURLOPT_SHARE, pool->share);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count() * 1000));
}

Result<std::shared_ptr<SyncCtx>> sync_ctx_new() {
    auto client = http_client_new(std::chrono::seconds(10));
    if (!client) return fail("构建 HTTP 客户端失败: " + client.error());
    auto ctx = std::make_shared<SyncCtx>();
    ctx->http = std::move(*client);
    return ctx;
}

}  // namespace fennimar
