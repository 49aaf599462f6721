/*
 * Describes a failed model call for its callers: what kind of failure it was and which Chinese
 * sentence the page shows. The builders fill one plain LlmError value; its kind and its text are
 * both worked out from the variant when asked for, so neither can go stale.
 */
#include "ai/llm_error.h"

namespace fennimar {

LlmErrorKind LlmError::kind() const {
    switch (variant) {
        case LlmErrorVariant::RateLimited:
        case LlmErrorVariant::ServerError:
        case LlmErrorVariant::Timeout:
        case LlmErrorVariant::Network: return LlmErrorKind::Retryable;
        case LlmErrorVariant::Unauthorized:
        case LlmErrorVariant::MissingApiKey: return LlmErrorKind::Authentication;
        // Takes in ContextTooLong, Rejected, RequestFailed, InvalidResponse, InvalidConfig and
        // also Stopped. A stop therefore looks permanent here, and a caller that must tell it from
        // a failure asks stopped().
        default: return LlmErrorKind::Permanent;
    }
}

LlmError llm_error(LlmErrorVariant variant) {
    return LlmError{variant, 0, {}};
}

LlmError llm_error(LlmErrorVariant variant, std::string text) {
    return LlmError{variant, 0, std::move(text)};
}

LlmError llm_error(LlmErrorVariant variant, std::uint16_t status, std::string detail) {
    return LlmError{variant, status, std::move(detail)};
}

std::string llm_error_display(const LlmError& e) {
    const std::string status = std::to_string(e.status);
    switch (e.variant) {
        case LlmErrorVariant::Unauthorized: return "API key 无效或无权限,请检查 key 是否正确";
        case LlmErrorVariant::RateLimited: return "触发限流(429),多次重试仍失败,请稍后再试";
        case LlmErrorVariant::ContextTooLong: return "输入过长,超出模型上下文上限,请精简进展内容";
        case LlmErrorVariant::Rejected: return "请求被拒绝(" + status + "):" + e.text;
        case LlmErrorVariant::ServerError: return "服务端错误(" + status + "),请稍后再试";
        case LlmErrorVariant::RequestFailed: return "请求失败(" + status + "):" + e.text;
        case LlmErrorVariant::Timeout: return "请求超时,请检查网络或稍后再试";
        case LlmErrorVariant::Network: return "网络错误:" + e.text;
        case LlmErrorVariant::InvalidResponse: return "响应解析失败:" + e.text;
        case LlmErrorVariant::MissingApiKey: return "未找到该模型的 API key,请在设置中重新填写";
        case LlmErrorVariant::InvalidConfig: return "模型配置无效:" + e.text;
        case LlmErrorVariant::Stopped: return {};
    }
    // Reached only when the value is none of the enumerators, since each of them returns above.
    return e.text;
}

}  // namespace fennimar
