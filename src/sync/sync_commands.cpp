/*
 * Checks the input of the account commands, calls the server functions and turns a SyncError into
 * the one text a page shows. The four ways to log in share an order: trim, check the phone, check
 * the code or password, send, and call sync_spawn_once only after success. A failed check returns
 * its fixed text and sends nothing.
 */
#include "sync/sync_commands.h"

#include "common/text_trim.h"
#include "common/utf8.h"
#include "sync/api.h"
#include "sync/background.h"
#include "sync/run.h"
#include "sync/session.h"

namespace fennimar {
namespace {

constexpr const char* kBadPhone = "请输入 11 位中国大陆手机号";
constexpr const char* kNoCode = "请输入验证码";

// Keeps the value and reduces the error to its text, so the code, HTTP status and stopped flag are
// gone for callers. The void case has no value to move and is handled apart.
template <class T>
Result<T, std::string> texted(Result<T, SyncError> r) {
    if (!r) return fail(sync_error_text(r.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*r);
    }
}

}  // namespace

bool phone_valid(std::string_view phone) {
    // The length test comes first, so front() is not reached on an empty view. Spaces count as
    // characters, hence callers trim beforehand.
    if (phone.size() != 11 || phone.front() != '1') return false;
    for (char c : phone)
        if (c < '0' || c > '9') return false;
    return true;
}

Result<void, std::string> auth_send_code(const SyncApp& app, std::string_view phone_in) {
    const std::string phone = text_trim(phone_in);
    if (!phone_valid(phone)) return fail(std::string(kBadPhone));
    return texted(api_send_code(app, phone));
}

Result<AuthState, std::string> auth_login_sms(const SyncApp& app, std::string_view phone_in,
                                              std::string_view code_in) {
    const std::string phone = text_trim(phone_in), code = text_trim(code_in);
    if (!phone_valid(phone)) return fail(std::string(kBadPhone));
    if (code.empty()) return fail(std::string(kNoCode));
    AuthState state = FM_TRY(texted(api_login_sms(app, phone, code)));
    sync_spawn_once(app);
    return state;
}

Result<AuthState, std::string> auth_login_password(const SyncApp& app, std::string_view phone_in,
                                                   std::string_view password) {
    const std::string phone = text_trim(phone_in);
    if (!phone_valid(phone)) return fail(std::string(kBadPhone));
    // The password is not trimmed, here or in the other commands: a single space passes this check
    // and is sent as typed.
    if (password.empty()) return fail(std::string("请输入密码"));
    AuthState state = FM_TRY(texted(api_login_password(app, phone, password)));
    sync_spawn_once(app);
    return state;
}

Result<AuthState, std::string> auth_register(const SyncApp& app, std::string_view phone_in,
                                             std::string_view code_in, std::string_view password) {
    const std::string phone = text_trim(phone_in), code = text_trim(code_in);
    if (!phone_valid(phone)) return fail(std::string(kBadPhone));
    if (code.empty()) return fail(std::string(kNoCode));
    if (utf8_char_count(password) < 8) return fail(std::string("密码至少 8 位"));
    AuthState state = FM_TRY(texted(api_login_sms(app, phone, code)));
    // The code login has already succeeded here and is not undone when setting the password fails.
    // The error text therefore tells the user that they are logged in, and sync_spawn_once is not
    // reached.
    if (auto set = api_set_password(app, password); !set)
        return fail("注册已完成并登录,但密码设置失败:" + sync_error_text(set.error()));
    sync_spawn_once(app);
    return state;
}

Result<AuthState, std::string> auth_reset_password(const SyncApp& app, std::string_view phone_in,
                                                   std::string_view code_in,
                                                   std::string_view password) {
    const std::string phone = text_trim(phone_in), code = text_trim(code_in);
    if (!phone_valid(phone)) return fail(std::string(kBadPhone));
    if (code.empty()) return fail(std::string(kNoCode));
    // The limit counts characters, not bytes: three Chinese characters take 9 bytes in UTF-8 but
    // are still too short.
    if (utf8_char_count(password) < 8) return fail(std::string("新密码至少 8 位"));
    AuthState state = FM_TRY(texted(api_reset_password(app, phone, code, password)));
    sync_spawn_once(app);
    return state;
}

Result<SyncResult, std::string> sync_now(const SyncApp& app) {
    return texted(sync_run(app));
}

void auth_logout(const SyncApp& app) {
    // The session is cleared before the event goes out, so a page that reacts by asking for the
    // state does not find the old one.
    session_clear(app);
    sync_emit(app, "auth-changed", Json(nullptr));
}

}  // namespace fennimar
