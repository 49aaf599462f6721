#pragma once
// LlmError: the failure of every model call, with the fixed Chinese text the pages show and a
// kind that tells callers whether trying again can help.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace fennimar {

enum class LlmErrorVariant : std::uint8_t {
    Unauthorized,     // 401, 403
    RateLimited,      // 429
    ContextTooLong,   // 400/413/422 that names a context overflow
    Rejected,         // any other 400/413/422: status, detail
    ServerError,      // 5xx: status
    RequestFailed,    // any other non-2xx: status, detail
    Timeout,          // the HTTP client timed out
    Network,          // any other HTTP client failure: its description
    InvalidResponse,  // a 2xx body that is no usable answer: the reason
    MissingApiKey,    // blank or missing key
    InvalidConfig,    // blank base URL or model, or no HTTP client: the reason
    Stopped,          // the caller's stop ended the call: no failure, nothing to show
};

// What a caller may do about an error: Retryable (rate limit, server error, time-out, network),
// Authentication (the key is refused or missing) or Permanent (anything else: the same request
// fails the same way).
using LlmErrorKind = RemoteErrorKind;

struct LlmError {
    LlmErrorVariant variant = LlmErrorVariant::Network;
    std::uint16_t status = 0;  // Rejected, ServerError, RequestFailed
    std::string text;          // detail (Rejected, RequestFailed) or reason (Network, ...)

    LlmErrorKind kind() const;
    bool stopped() const { return variant == LlmErrorVariant::Stopped; }
};

LlmError llm_error(LlmErrorVariant variant);
LlmError llm_error(LlmErrorVariant variant, std::string text);
LlmError llm_error(LlmErrorVariant variant, std::uint16_t status, std::string detail = {});

// The fixed display text, e.g. "请求失败(404):无附加信息"; empty for a stop, which is not shown.
std::string llm_error_display(const LlmError& e);
inline std::string llm_error_to_text(const LlmError& e) {
    return llm_error_display(e);
}

}  // namespace fennimar
