/*
 * Keeps the signed-in account of the sync client in three places: the two tokens in the credential
 * store, the user id, phone, expiry and sync settings in the database config, and a copy of the
 * session in app.ctx under session_mu. A login answer is checked first, then written to these
 * places in that order, and last announced to the pages. The session can be rebuilt from the first
 * two places, and a logout empties all three but leaves the pull cursor and its owner. The config
 * helpers take the Db lock for each call, so a sequence of them is not one atomic step.
 */
#include "sync/session.h"

#include <charconv>
#include <chrono>
#include <limits>

#include "db/settings.h"
#include "db/time_text.h"
#include "net/http_client.h"
#include "sync/settings.h"

namespace fennimar {
namespace {

// A missing store and a failed read both give none, just like an absent entry, so callers treat
// all three as no credential.
std::optional<std::string> credential_read(CredentialStore* store, std::string_view entry) {
    if (!store) return std::nullopt;
    auto r = credential_get(*store, entry);
    if (!r) return std::nullopt;
    return *r;
}

// Unlike reading and removing, writing without a store is an error: a login whose tokens cannot be
// kept has to fail.
Result<void, std::string> credential_write(CredentialStore* store, std::string_view entry,
                                           std::string_view secret) {
    if (!store) return fail(std::string("凭据存储不可用"));
    auto r = credential_set(*store, entry, secret);
    if (!r) return fail(r.error().text);
    return {};
}

void credential_remove(CredentialStore* store, std::string_view entry) {
    // Best effort: the callers go on whatever the store says.
    if (store) ignore(credential_delete(*store, entry));
}

// The whole text must be one number that fits 64 bits: "60s", " 60" and the empty text give none.
std::optional<std::int64_t> signed_decimal(std::string_view s) {
    // from_chars accepts a minus sign but no plus, so the plus is taken off here. The digit check
    // then refuses "+-5", which would otherwise be read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// The task runs later on the main queue, so it owns copies of the event name and payload. The
// emitter is held only by address and must outlive every queued task.
void sync_emit(const SyncApp& app, std::string_view event, Json payload) {
    Emitter* events = &app.events;
    app.main.post([events, event = std::string(event), payload = std::move(payload)] {
        events->emit_all(event, payload);
    });
}

// None also stands for a failed lock or read, so a caller cannot tell these from a key that was
// never set.
std::optional<std::string> app_config_get(Db& db, std::string_view key) {
    auto guard = db.lock();
    if (!guard) return std::nullopt;
    auto r = config_get(guard->conn(), key);
    if (!r) return std::nullopt;
    return *r;
}

void app_config_set(Db& db, std::string_view key, std::string_view value) {
    auto guard = db.lock();
    // Best effort: the callers go on whatever the store says.
    if (guard) ignore(config_write(guard->conn(), key, value));
}

void app_config_delete(Db& db, std::string_view key) {
    auto guard = db.lock();
    if (guard) ignore(config_delete(guard->conn(), key));  // best effort, as app_config_set
}

// An expires_in of 7200 gives the time two hours from now; a missing member, the text "7200" or
// the fraction 7200.5 leaves the default of one hour.
std::string expiry_from(const WireJson& data) {
    std::int64_t secs = 3600;
    if (data.is_object()) {
        auto it = data.find("expires_in");
        if (it != data.end() && it->is_number_integer()) {
            // An unsigned value above the signed maximum would turn negative in the cast, so it is
            // ignored and the default stays.
            if (it->is_number_unsigned()) {
                const auto u = it->get<std::uint64_t>();
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    secs = static_cast<std::int64_t>(u);
            } else {
                secs = it->get<std::int64_t>();
            }
        }
    }
    using namespace std::chrono;
    const std::int64_t now = time_now().time_since_epoch().count();
    // 0000-01-01 .. 9999-12-31T23:59:59 in seconds since the epoch.
    constexpr std::int64_t kMin = -62167219200, kMax = 253402300799;
    std::int64_t at = 0;
    // The overflow test must come first, since the sum has wrapped when it is true. A lifetime of
    // 300000000000 seconds does not overflow but passes kMax, and also falls back to one hour.
    if (__builtin_add_overflow(now, secs, &at) || at < kMin || at > kMax) at = now + 3600;
    return time_format(sys_seconds{seconds{at}});
}

// Both tokens are required. A missing or unreadable expiry does not reject the session: it gets
// the current time as its expiry. The copy in app.ctx is not filled here.
std::optional<AuthSession> session_load(const SyncApp& app) {
    auto access = credential_read(app.credentials, kAccessTokenEntry);
    if (!access) return std::nullopt;
    auto refresh = credential_read(app.credentials, kRefreshTokenEntry);
    if (!refresh) return std::nullopt;
    std::string expires = time_format(time_now());
    if (auto stored = app_config_get(app.db, config_key::kAuthAccessExpiresAt))
        if (time_parse(*stored)) expires = *stored;
    return AuthSession{std::move(*access), std::move(*refresh), std::move(expires)};
}

Result<AuthState, SyncError> session_store_login(const SyncApp& app, std::string_view phone,
                                                 const WireJson& data) {
    auto member = [&](const char* key) -> const WireJson* {
        if (!data.is_object()) return nullptr;
        auto it = data.find(key);
        return it == data.end() ? nullptr : &*it;
    };
    const WireJson* user = member("user_id");
    if (!user || !user->is_string()) return fail(sync_error_internal("登录响应缺少 user_id"));
    const std::string user_id = user->get<std::string>();

    // The pull cursor belongs to the account that moved it, also after a logout: another
    // account starting from it would never receive the records before it.
    auto owner = app_config_get(app.db, config_key::kSyncCursorUserId);
    // With no recorded owner, the account still stored as signed in is taken for it; session_clear
    // deletes that key, so after a logout it cannot help.
    if (!owner) owner = app_config_get(app.db, config_key::kAuthUserId);
    // The cursor is reset before the new owner is written: stopping between the two leaves the old
    // owner with cursor 0, which only repeats pulls, while the reverse order could leave the new
    // owner with a foreign cursor. For example, when A leaves the cursor at 500, B starts from 0,
    // but A returning goes on from 500.
    if (owner && *owner != user_id) app_config_set(app.db, config_key::kSyncLastServerSeq, "0");
    if (!owner || *owner != user_id) {
        if (!owner) {
            // No owner known: a cursor left by an account from before cannot be trusted.
            if (auto cursor = app_config_get(app.db, config_key::kSyncLastServerSeq);
                cursor && *cursor != "0")
                app_config_set(app.db, config_key::kSyncLastServerSeq, "0");
        }
        app_config_set(app.db, config_key::kSyncCursorUserId, user_id);
    }

    // A member that is missing or no string becomes empty text, which the token check below
    // refuses.
    auto text_of = [&](const char* key) {
        const WireJson* v = member(key);
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    const std::string access = text_of("access_token");
    const std::string refresh = text_of("refresh_token");
    if (access.empty() || refresh.empty()) return fail(sync_error_internal("登录响应缺少 token"));
    // Both travel as header values later: a line break in one would add header lines.
    if (!header_value_allowed(access) || !header_value_allowed(refresh))
        return fail(sync_error_internal(std::string(kTokenControlChar)));
    const std::string expires = expiry_from(data);

    // Must be read before the next write replaces it, as the rollback below needs it.
    const auto old_access = credential_read(app.credentials, kAccessTokenEntry);
    if (auto w = credential_write(app.credentials, kAccessTokenEntry, access); !w)
        return fail(sync_error_internal("凭据保存失败:" + w.error()));
    if (auto w = credential_write(app.credentials, kRefreshTokenEntry, refresh); !w) {
        // A new access token beside the old refresh token would be a session of two accounts:
        // put the old one back, or leave none.
        bool restored = false;
        if (old_access)
            restored = static_cast<bool>(
                credential_write(app.credentials, kAccessTokenEntry, *old_access));
        if (!restored) credential_remove(app.credentials, kAccessTokenEntry);
        return fail(sync_error_internal("凭据保存失败:" + w.error()));
    }
    app_config_set(app.db, config_key::kAuthUserId, user_id);
    app_config_set(app.db, config_key::kAuthPhone, phone);
    app_config_set(app.db, config_key::kAuthAccessExpiresAt, expires);
    {
        // The session is replaced as a whole under the lock, so a reader holding session_mu never
        // sees tokens of two logins mixed.
        std::lock_guard lock(app.ctx.session_mu);
        app.ctx.session = AuthSession{access, refresh, expires};
    }
    AuthState state{user_id, std::string(phone)};
    sync_emit(app, "auth-changed", to_json(state));
    return state;
}

// The cursor and its owner stay, so the same account can go on from where it stopped. No event is
// posted here, unlike after a login.
void session_clear(const SyncApp& app) {
    credential_remove(app.credentials, kAccessTokenEntry);
    credential_remove(app.credentials, kRefreshTokenEntry);
    app_config_delete(app.db, config_key::kAuthUserId);
    app_config_delete(app.db, config_key::kAuthPhone);
    app_config_delete(app.db, config_key::kAuthAccessExpiresAt);
    std::lock_guard lock(app.ctx.session_mu);
    app.ctx.session.reset();
}

// Logged in means a stored user id and a readable refresh token; the access token is not looked
// at, and a missing phone becomes empty text.
std::optional<AuthState> auth_state(Db& db, CredentialStore* credentials) {
    auto user = app_config_get(db, config_key::kAuthUserId);
    if (!user) return std::nullopt;
    std::string phone = app_config_get(db, config_key::kAuthPhone).value_or("");
    if (!credential_read(credentials, kRefreshTokenEntry)) return std::nullopt;
    return AuthState{std::move(*user), std::move(phone)};
}

std::int64_t sync_interval_get(Db& db) {
    auto stored = app_config_get(db, config_key::kSyncIntervalSecs);
    if (!stored) return kSyncIntervalDefault;
    auto v = signed_decimal(*stored);
    // A stored value out of range gives the default, not the nearest bound.
    if (!v || *v < kSyncIntervalMin || *v > kSyncIntervalMax) return kSyncIntervalDefault;
    return *v;
}

Result<SyncStatus, std::string> sync_status(Db& db, CredentialStore* credentials) {
    // Both calls take the Db lock themselves, so they must finish before the guard below is taken.
    const auto account = auth_state(db, credentials);
    const std::int64_t interval = sync_interval_get(db);
    auto guard = db.lock();
    if (!guard) return fail(std::string("数据库连接不可用(内部错误)"));
    auto last = config_get(guard->conn(), config_key::kSyncLastOkAt);
    if (!last) return fail(db_error_display(last.error()));
    SyncStatus s;
    s.logged_in = account.has_value();
    if (account) s.phone = account->phone;
    s.last_ok_at = *last;
    s.interval_secs = interval;
    return s;
}

Result<void, std::string> sync_set_interval(Db& db, std::int64_t secs) {
    // Both bounds are allowed values. Refusing the rest here means that what is stored passes the
    // same test in sync_interval_get.
    if (secs < kSyncIntervalMin || secs > kSyncIntervalMax)
        return fail("同步间隔应在 " + std::to_string(kSyncIntervalMin) + " 到 " +
                    std::to_string(kSyncIntervalMax) + " 秒之间");
    auto guard = db.lock();
    if (!guard) return fail(std::string("数据库连接不可用(内部错误)"));
    if (auto w = config_write(guard->conn(), config_key::kSyncIntervalSecs, std::to_string(secs));
        !w)
        return fail(db_error_display(w.error()));
    return {};
}

}  // namespace fennimar
