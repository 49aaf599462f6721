/*
 * Builds SyncError values and picks the text a user sees for one. The makers with a code go
 * through sync_error_new, which leaves the remaining fields at their defaults; a stop sets only
 * its flag and has neither code nor message.
 */
#include "sync/sync_error.h"

#include <array>
#include <utility>

namespace fennimar {

SyncError sync_error_new(std::string_view code, std::string message) {
    SyncError e;
    e.code = std::string(code);
    e.message = std::move(message);
    return e;
}

SyncError sync_error_internal(std::string message) {
    return sync_error_new(sync_code::kInternal, std::move(message));
}

SyncError sync_error_from_str(std::string_view detail) {
    return sync_error_new(sync_code::kNetwork, "网络连接失败:" + std::string(detail));
}

SyncError sync_error_not_logged_in() {
    return sync_error_new(sync_code::kNotLoggedIn, "尚未登录");
}

SyncError sync_error_stopped() {
    SyncError e;
    e.stopped = true;
    return e;
}

std::string sync_error_text(const SyncError& e) {
    if (e.code == sync_code::kNetwork) return e.message;
    // These texts win over any message that came with the code. The 9 must match the rows: a
    // larger number still compiles and adds an empty pair, which would match an error whose code
    // is empty.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kFixed{{
        {"FORBIDDEN", "账号已被禁用"},
        {"CLOCK_SKEW", "本机系统时间与服务器偏差过大,请校准系统时间后再同步"},
        {"TOO_FREQUENT", "验证码发送太频繁,请稍后再试"},
        {"INVALID_CODE", "验证码错误或已过期"},
        {"UNAUTHORIZED", "登录已过期或凭据无效,请重新登录"},
        {"INVALID_PHONE", "手机号格式不正确(需 11 位、1 开头)"},
        {"APP_NOT_FOUND", "服务端未注册本应用(app_id),请检查服务端配置"},
        {"NOT_LOGGED_IN", "尚未登录"},
        {"SMS_SEND_FAILED", "短信发送失败,请稍后再试"},
    }};
    for (const auto& [code, text] : kFixed)
        if (e.code == code) return std::string(text);
    if (!e.message.empty()) return e.message;
    return "请求失败(" + e.code + ")";
}

}  // namespace fennimar
