/*
 * Connects command names to the account and sync functions and turns their results into answers.
 * Commands that need the whole application handle go through with_app, which builds a SyncApp from
 * the managed state and runs the body on it; sync_status and sync_set_interval are bound with Db
 * and need neither SyncCtx nor a stop token. A failure's text becomes an error answer, a success
 * becomes JSON or null.
 */
#include "sync/sync_bindings.h"

#include "sync/session.h"
#include "sync/sync_commands.h"

namespace fennimar {
namespace {

// Start-up registers Db and SyncCtx before any window exists; the store may be missing. An
// asynchronous command's requests end with its task's stop.
std::optional<SyncApp> sync_app_of(const Call& c) {
    const InvokeContext& app = c.app();
    Db* db = app.state.get<Db>();
    SyncCtx* ctx = app.state.get<SyncCtx>();
    // SyncApp holds Db and SyncCtx as references, so both must be present before they are
    // dereferenced; the store stays a pointer and may be null.
    if (!db || !ctx) return std::nullopt;
    SyncApp out{*db, *ctx, app.state.get<CredentialStore>(), app.emitter, app.main, app.tasks};
    out.stop = c.stop_token();
    return out;
}

// The handle lives in this frame and the body gets it by reference, so the body must not keep that
// reference after it returns.
template <class F>
Answer with_app(const Call& c, F&& body) {
    auto app = sync_app_of(c);
    if (!app) return Answer::error("同步状态不可用(内部错误)");
    return body(*app);
}

Answer null_or(Result<void, std::string> r) {
    if (!r) return Answer::error(std::move(r.error()));
    return Answer::success(Json(nullptr));
}

template <class T>
Answer json_or(Result<T, std::string> r) {
    if (!r) return Answer::error(std::move(r.error()));
    return Answer::success(to_json(*r));
}

}  // namespace

void register_sync_commands(CommandRegistry& r) {
    r.bind("auth_state", [](Call& c) {
        return with_app(c, [](const SyncApp& a) {
            auto s = auth_state(a.db, a.credentials);
            // No state is a successful answer of null, not an error.
            return Answer::success(s ? to_json(*s) : Json(nullptr));
        });
    });
    r.bind("auth_logout", [](Call& c) {
        return with_app(c, [](const SyncApp& a) {
            auth_logout(a);
            return Answer::success(Json(nullptr));
        });
    });
    r.bind<Db>("sync_status", [](Call& c, Db& db) {
        return json_or(sync_status(db, c.app().state.get<CredentialStore>()));
    });
    r.bind<Db>("sync_set_interval",
               [](Call& c, Db& db) { return null_or(sync_set_interval(db, c.i64("secs"))); });
    // The inputs are read before with_app and captured by reference. That holds because with_app
    // runs the body before it returns; the commands below rely on the same.
    r.bind("auth_send_code", [](Call& c) {
        const std::string phone = c.text("phone");
        return with_app(c, [&](const SyncApp& a) { return null_or(auth_send_code(a, phone)); });
    });
    r.bind("auth_login_sms", [](Call& c) {
        const std::string phone = c.text("phone"), code = c.text("code");
        return with_app(c, [&](const SyncApp& a) { return json_or(auth_login_sms(a, phone, code)); });
    });
    r.bind("auth_login_password", [](Call& c) {
        const std::string phone = c.text("phone"), password = c.text("password");
        return with_app(
            c, [&](const SyncApp& a) { return json_or(auth_login_password(a, phone, password)); });
    });
    r.bind("auth_register", [](Call& c) {
        const std::string phone = c.text("phone"), code = c.text("code"),
                          password = c.text("password");
        return with_app(c, [&](const SyncApp& a) {
            return json_or(auth_register(a, phone, code, password));
        });
    });
    r.bind("auth_reset_password", [](Call& c) {
        const std::string phone = c.text("phone"), code = c.text("code"),
                          password = c.text("password");
        return with_app(c, [&](const SyncApp& a) {
            return json_or(auth_reset_password(a, phone, code, password));
        });
    });
    r.bind("sync_now", [](Call& c) {
        return with_app(c, [](const SyncApp& a) { return json_or(sync_now(a)); });
    });
}

}  // namespace fennimar
