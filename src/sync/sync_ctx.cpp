#include "sync/sync_ctx.h"

namespace fennimar {

Result<std::shared_ptr<SyncCtx>> sync_ctx_new() {
    auto client = HttpClient::create(std::chrono::seconds(10));
    if (!client) return fail("构建 HTTP 客户端失败: " + client.error());
    auto ctx = std::make_shared<SyncCtx>();
    ctx->http = std::move(*client);
    return ctx;
}

}  // namespace fennimar
