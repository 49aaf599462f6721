/*
 * Sends JSON requests to the sync server and turns each answer into its data or a SyncError. Every
 * call ends in api_send, which runs attempt_once up to twice; attempt_once judges both the
 * transport outcome and the answer envelope. api_request_authed adds the access token in front of
 * that and falls back on auth_token_refresh, while the login calls hand their answers to
 * session_store_login. The session cached in the context is shared between tasks, so it is read
 * and replaced under session_mu, and the lock is never held across a request.
 */
#include "sync/api.h"

#include <chrono>

#include "common/json_scan.h"
#include "common/text_trim.h"
#include "db/time_text.h"
#include "net/http_client.h"
#include "net/retry.h"
#include "sync/session.h"
#include "sync/settings.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;

// Counts the first try too, so a request is repeated once at most.
constexpr std::size_t kSyncMaxAttempts = 2;
constexpr std::chrono::milliseconds kSyncRetryDelay = 600ms;

// One try's outcome and whether another may follow. With retry false the result is final, even
// when it is an error.
struct Attempt {
    Result<WireJson, SyncError> result;
    bool retry = false;
};

// What a failed read or parse of an answer is: retried as a server error under a 5xx status,
// else answered at once.
Attempt unreadable(std::uint16_t status, const std::string& description) {
    SyncError e = status >= 500 && status <= 599
                      ? sync_error_from_str("服务器错误(" + http_status_text(status) + ")")
                      : sync_error_new(sync_code::kNetwork, "响应解析失败:" + description);
    // Set for both kinds of error, so a caller can still tell a 200 with broken JSON from a 502
    // with an HTML page.
    e.http_status = status;
    const bool retry = status >= 500 && status <= 599;
    return {fail(std::move(e)), retry};
}

// Sorts the outcome in a fixed order: stop, unreadable body, no answer, unparsable text, then the
// envelope. Only the last stage looks at what the server says, so earlier errors carry texts made
// here.
Attempt attempt_once(const SyncApp& app, HttpMethod method, const std::string& url,
                     const std::optional<std::string>& token,
                     const std::optional<std::string>& body, const EnvelopeRead& read,
                     std::size_t body_cap) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers.emplace_back("Accept", "application/json");
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    if (method == HttpMethod::Post) {
        // A POST without a body still sends an empty one, but no Content-Type, as there is no JSON
        // to announce.
        request.body = body.value_or(std::string());
        if (body) request.headers.emplace_back("Content-Type", "application/json");
    }
    request.body_cap = body_cap;
    // An error envelope is small; its body is read whole like any other, within the cap.
    auto answer = http_fetch(app.ctx.http, request, body_cap, app.stop);
    if (!answer) {
        const auto* failed = std::get_if<TransportError>(&answer.error());
        // An error that holds no TransportError is taken as the task's stop. It must not be
        // retried, or an ending program would send once more.
        if (failed == nullptr) return {fail(sync_error_stopped()), false};
        const TransportError& e = *failed;
        // A body that could not be read whole after its status came is an unreadable answer.
        if (e.kind == TransportFailure::Body && e.head) {
            Attempt a = unreadable(e.head->status, e.description);
            // Marks an answer that outgrew body_cap, with the length its head declared, so that a
            // caller can tell it from broken JSON and ask for less.
            if (e.body_over_cap && !a.result) {
                a.result.error().body_over_cap = true;
                a.result.error().declared_length = e.head->content_length();
            }
            return a;
        }
        // No usable head came, so there is no status to judge by, and the request is tried again.
        return {fail(sync_error_from_str(e.description)), true};
    }
    const std::uint16_t status = answer->head.status;
    const bool server_status = status >= 500 && status <= 599;
    auto parsed = read(answer->body);
    if (!parsed) return unreadable(status, parsed.error());
    WireJson envelope = std::move(*parsed);
    const bool is_object = envelope.is_object();
    if (is_object) {
        // Success rests on the envelope alone: "ok" must be the boolean true, so 1 or "true"
        // counts as a failure, while a 500 status with a true "ok" counts as success. Missing
        // "data" becomes null, so callers that need a field must check the shape first.
        auto ok = envelope.find("ok");
        if (ok != envelope.end() && ok->is_boolean() && ok->get<bool>()) {
            auto data = envelope.find("data");
            return {data == envelope.end() ? WireJson(nullptr) : *data, false};
        }
    }
    // Stands when the answer names no code. A bare [] under status 503 thus becomes an internal
    // error and is retried; under 200 it is the same error, but final.
    std::string code(sync_code::kInternal), message;
    if (is_object) {
        // contains is asked before at because at throws on a path that is absent; a code or
        // message that is not a string leaves the default in place.
        const auto code_ptr = WireJson::json_pointer("/error/code");
        const auto msg_ptr = WireJson::json_pointer("/error/message");
        if (envelope.contains(code_ptr) && envelope.at(code_ptr).is_string())
            code = envelope.at(code_ptr).get<std::string>();
        if (envelope.contains(msg_ptr) && envelope.at(msg_ptr).is_string())
            message = envelope.at(msg_ptr).get<std::string>();
    }
    // Both are needed: an internal error under 400 is final, and so is any other code under 503,
    // since the server gave a definite reason.
    const bool retry = code == sync_code::kInternal && server_status;
    SyncError e = sync_error_new(code, std::move(message));
    e.http_status = status;
    return {fail(std::move(e)), retry};
}

// Returns a copy, so the caller can go on to a slow request without holding the lock. The copy may
// be outdated by the time the answer is in.
std::optional<AuthSession> session_cached(const SyncApp& app) {
    std::lock_guard lock(app.ctx.session_mu);
    return app.ctx.session;
}

// The setting is read anew for each URL, so a changed server address applies from the next call.
// Paths start with "/", which is why the base must not end with one.
std::string url_of(const SyncApp& app, std::string_view path) {
    return sync_base_url_get(app.db) + std::string(path);
}

}  // namespace

// A stored " host/api// " becomes "host/api". A value of only blanks or slashes shrinks to nothing
// and gives the default, as a missing one does.
std::string sync_base_url_get(Db& db) {
    if (auto stored = app_config_get(db, config_key::kSyncBaseUrl)) {
        std::string url = text_trim(*stored);
        while (!url.empty() && url.back() == '/') url.pop_back();
        if (!url.empty()) return url;
    }
    return std::string(kSyncDefaultOrigin);
}

Result<WireJson> envelope_parse(std::string_view text) {
    // Copies and prints of a parsed value recurse: depth is checked as the text is read.
    JsonLimits limits = wire_json_limits(kSyncBodyCap);
    // Set on top of the general limits and reported with its own text below, since the parser's
    // own error would not name this limit.
    limits.max_depth = kSyncJsonDepthLimit;
    auto value = json_text_read<WireJson>(text, limits);
    if (value) return std::move(*value);
    if (value.error().fault == JsonFault::TooDeep)
        return fail("JSON 嵌套超过 " + std::to_string(kSyncJsonDepthLimit) + " 层");
    return fail(wire_json_error_text(value.error(), text));
}

Result<WireJson, SyncError> api_send(const SyncApp& app, HttpMethod method,
                                     const std::string& url,
                                     const std::optional<std::string>& token,
                                     const std::optional<WireJson>& body, const EnvelopeRead& read,
                                     std::size_t body_cap) {
    std::optional<std::string> text;
    // Written out once, before the first attempt, so a retry sends exactly the same bytes.
    if (body) text = wire_dump(*body);
    return with_retries(
        kSyncMaxAttempts, app.stop, retry_wait_sleep,
        [&](std::size_t) {
            Attempt a = attempt_once(app, method, url, token, text, read, body_cap);
            return RetryStep<Result<WireJson, SyncError>>{std::move(a.result),
                                                          a.retry ? std::optional(kSyncRetryDelay) : std::nullopt};
        },
        [] { return Result<WireJson, SyncError>(fail(sync_error_stopped())); });
}

// Goes through api_send without a token, not through api_request_authed, which would call back
// into this function when the access token has run out.
Result<std::string, SyncError> auth_token_refresh(const SyncApp& app,
                                                  const std::string& refresh_token) {
    WireJson body = WireJson::object();
    body["refresh_token"] = refresh_token;
    auto data = api_send(app, HttpMethod::Post, url_of(app, "/auth/refresh"), std::nullopt, body);
    if (!data) {
        // Only this code means that the refresh token itself was refused. A network or server
        // failure leaves the session as it is, so a later request can try again.
        if (data.error().is(sync_code::kUnauthorized)) {
            session_clear(app);
            sync_emit(app, "auth-changed", Json(nullptr));
        }
        return fail(std::move(data.error()));
    }
    // Points into *data and stays null when the answer is no object or the field is no string; the
    // token is copied out below before anything is stored.
    const WireJson* access = nullptr;
    if (data->is_object())
        if (auto it = data->find("access_token"); it != data->end() && it->is_string())
            access = &*it;
    if (!access) return fail(sync_error_internal("刷新响应缺少 access_token"));
    const std::string token = access->get<std::string>();
    // Sent as a header value from now on: a line break in it would add header lines.
    if (!header_value_allowed(token)) return fail(sync_error_internal(std::string(kTokenControlChar)));
    const std::string expires = expiry_from(*data);
    // The session below keeps the new token for this process even when the store refuses it.
    if (app.credentials) ignore(credential_set(*app.credentials, kAccessTokenEntry, token));
    app_config_set(app.db, config_key::kAuthAccessExpiresAt, expires);
    {
        // Only the access token and its expiry change; the refresh token passed in goes back into
        // the session.
        std::lock_guard lock(app.ctx.session_mu);
        app.ctx.session = AuthSession{token, refresh_token, expires};
    }
    return token;
}

// The limit is inclusive: 60 s left gives true, 61 s gives false, and a time already past gives a
// negative difference and so true.
bool token_needs_refresh(std::chrono::sys_seconds expires, std::chrono::sys_seconds now) {
    return expires - now <= std::chrono::seconds(60);
}

Result<WireJson, SyncError> api_request_authed(const SyncApp& app, HttpMethod method,
                                               const std::string& url,
                                               const std::optional<WireJson>& body,
                                               const EnvelopeRead& read,
                                               std::size_t body_cap) {
    auto session = session_cached(app);
    // The stored session is loaded only when this process has none in memory yet.
    if (!session) session = session_load(app);
    if (!session) return fail(sync_error_not_logged_in());

    std::string access;
    const auto expires = time_parse(session->expires_at);
    // An expiry that cannot be read counts as run out, so the token is renewed instead of being
    // sent on trust.
    if (expires && !token_needs_refresh(*expires, time_now())) {
        {
            std::lock_guard lock(app.ctx.session_mu);
            // Keeps a session that was just loaded from the store, because the step after an
            // "UNAUTHORIZED" answer looks only in this cache.
            app.ctx.session = *session;
        }
        access = session->access_token;
    } else {
        access = FM_TRY(auth_token_refresh(app, session->refresh_token));
    }

    auto result = api_send(app, method, url, access, body, read, body_cap);
    if (result || !result.error().is(sync_code::kUnauthorized)) return result;
    // Read again because another task may have logged out or renewed the tokens while the request
    // was under way; an empty cache ends the call instead of reviving the old session.
    const auto cached = session_cached(app);
    if (!cached) return fail(sync_error_not_logged_in());
    access = FM_TRY(auth_token_refresh(app, cached->refresh_token));
    // This answer is returned whatever it is: a second "UNAUTHORIZED" starts no further refresh,
    // which keeps the call from looping.
    return api_send(app, method, url, access, body, read, body_cap);
}

Result<AuthState, SyncError> api_login_sms(const SyncApp& app, std::string_view phone,
                                           std::string_view code) {
    WireJson body = WireJson::object();
    body["phone"] = phone;
    body["code"] = code;
    const WireJson data = FM_TRY(api_send(app, HttpMethod::Post, url_of(app, "/auth/login"), std::nullopt, body));
    return session_store_login(app, phone, data);
}

// The answer's data is dropped; that the envelope said ok is all the caller learns.
Result<void, SyncError> api_send_code(const SyncApp& app, std::string_view phone) {
    WireJson body = WireJson::object();
    body["phone"] = phone;
    FM_TRY(api_send(app, HttpMethod::Post, url_of(app, "/auth/sms/send"), std::nullopt, body));
    return {};
}

Result<AuthState, SyncError> api_login_password(const SyncApp& app, std::string_view phone,
                                                std::string_view password) {
    WireJson body = WireJson::object();
    body["phone"] = phone;
    body["password"] = password;
    auto data = api_send(app, HttpMethod::Post, url_of(app, "/auth/password/login"), std::nullopt, body);
    if (!data) {
        // Without a session, this code can only concern the phone and password just sent. It gets
        // a code of its own so that callers do not take it for an expired login.
        if (data.error().is(sync_code::kUnauthorized))
            return fail(sync_error_new(sync_code::kPasswordLoginFailed, "手机号或密码错误"));
        return fail(std::move(data.error()));
    }
    return session_store_login(app, phone, *data);
}

// Ends like a login: the answer's data goes to session_store_login, so no separate login has to
// follow.
Result<AuthState, SyncError> api_reset_password(const SyncApp& app, std::string_view phone,
                                                std::string_view code, std::string_view password) {
    WireJson body = WireJson::object();
    body["phone"] = phone;
    body["code"] = code;
    body["password"] = password;
    const WireJson data =
        FM_TRY(api_send(app, HttpMethod::Post, url_of(app, "/auth/password/reset"), std::nullopt, body));
    return session_store_login(app, phone, data);
}

// Unlike the other account calls it needs an existing session and fails as not logged in without
// one.
Result<void, SyncError> api_set_password(const SyncApp& app, std::string_view password) {
    WireJson body = WireJson::object();
    body["password"] = password;
    FM_TRY(api_request_authed(app, HttpMethod::Post, url_of(app, "/auth/password/set"), body));
    return {};
}

}  // namespace fennimar
