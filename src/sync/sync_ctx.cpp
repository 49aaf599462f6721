/*
 * Builds the shared sync state around a client derived from `http` with kSyncRequestTimeout.
 */
#include "sync/sync_ctx.h"

namespace fennimar {

std::shared_ptr<SyncCtx> sync_ctx_new(const HttpClient& http) {
    auto ctx = std::make_shared<SyncCtx>();
    ctx->http = http.with_timeout(kSyncRequestTimeout);
    return ctx;
}

}  // namespace fennimar
