#pragma once
// One HTTP exchange with the sync server over the shared client of SyncCtx: only http and https
// URLs, certificate checks always on, the total time-out of the client; the task's stop ends a
// transfer under way and refuses the next one before it is sent.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"
#include "sync/sync_ctx.h"

namespace fennimar {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// A transport failure (nothing answered) carries curl's description.
Result<HttpAnswer> http_exchange(const HttpClient& client, std::string_view method,
                                 const std::string& url, const std::optional<std::string>& token,
                                 const std::optional<std::string>& json_body,
                                 std::stop_token stop);

// "502 Bad Gateway"; a number without a standard phrase is followed by "<unknown status code>".
std::string http_status_text(long status);

// Whether the URL starts with http:// or https:// (any case).
bool http_url_allowed(std::string_view url);

}  // namespace fennimar
