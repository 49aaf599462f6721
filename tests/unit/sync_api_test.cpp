// The server client and the account session against the fake sync server over loopback:
// envelope and retries, token refresh, the stored login and the error texts.

#include <gtest/gtest.h>

#include "db/time_text.h"
#include "fakes/fake_sync_server.h"
#include "support/sync_client.h"
#include "sync/api.h"
#include "sync/session.h"

namespace fennimar {
namespace {

using test::FakeSyncServer;
using test::SyncClient;
using test::SyncFault;
using namespace std::chrono_literals;

// Eleven digits starting with 1, the form that the INVALID_PHONE text asks for.
constexpr const char* kPhone = "13800138000";

// A failed send is tried at most twice, and the status decides: 5xx answers are repeated, while
// 4xx answers and a malformed 200 are final. The two INTERNAL cases share code and message and
// differ in status alone, giving two attempts for 500 and one for 400. In the "ok as text" case
// the string "true" does not count as the boolean, so a 200 still becomes an error.
TEST(SyncApi, SendRetriesOnlyServerSideFailures) {
    FakeSyncServer server;
    SyncClient c(server.url());
    struct Case {
        const char* name;
        SyncFault fault;
        // Requests the server must have counted. Each fault is armed for two, so a retry meets the
        // same fault again and its answer is the one checked.
        std::size_t attempts;
        const char* code;
        const char* text;  // the user's text; empty: see prefix
        const char* prefix;
    } cases[] = {
        {"502 html twice", SyncFault::html("/auth/sms/send", 502, 2), 2, "NETWORK",
         "网络连接失败:服务器错误(502 Bad Gateway)", ""},
        {"599 html twice", SyncFault::html("/auth/sms/send", 599, 2), 2, "NETWORK",
         "网络连接失败:服务器错误(599 <unknown status code>)", ""},
        {"404 html", SyncFault::html("/auth/sms/send", 404, 2), 1, "NETWORK", "", "响应解析失败:"},
        {"INTERNAL 500", SyncFault::envelope("/auth/sms/send", 500, "INTERNAL", "坏了", 2), 2,
         "INTERNAL", "坏了", ""},
        {"INTERNAL 400", SyncFault::envelope("/auth/sms/send", 400, "INTERNAL", "坏了", 2), 1,
         "INTERNAL", "坏了", ""},
        {"ok as text",
         SyncFault{"/auth/sms/send", 200, R"({"ok":"true","data":1})", "application/json", 0ms, 2},
         1, "INTERNAL", "请求失败(INTERNAL)", ""},
        {"server code", SyncFault::envelope("/auth/sms/send", 429, "TOO_FREQUENT", "slow", 2), 1,
         "TOO_FREQUENT", "验证码发送太频繁,请稍后再试", ""},
    };
    for (auto& k : cases) {
        // Clears the count and any fault left unused by the case before, such as the second one
        // after a single attempt.
        server.reset();
        server.fault(k.fault);
        auto r = api_send(c.app(), HttpMethod::Post, server.url() + "/auth/sms/send", std::nullopt,
                          WireJson{{"phone", kPhone}});
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(server.count("/auth/sms/send"), k.attempts) << k.name;
        EXPECT_EQ(r.error().code, k.code) << k.name;
        if (*k.text) {
            EXPECT_EQ(sync_error_text(r.error()), k.text) << k.name;
        }
        if (*k.prefix) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. The rest of the message is the parser's own text and is not fixed here.
            EXPECT_EQ(r.error().message.rfind(k.prefix, 0), 0u) << r.error().message;
        }
    }
    // A success envelope without data is null, whatever the status.
    server.reset();
    server.fault(SyncFault{"/auth/sms/send", 500, R"({"ok":true})", "application/json", 0ms, 1});
    auto ok = api_send(c.app(), HttpMethod::Post, server.url() + "/auth/sms/send", std::nullopt, std::nullopt);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->is_null());
}

TEST(SyncApi, TransportFailuresAreRetriedAndOnlyHttpUrlsAreUsed) {
    // A server is started and stopped again to get a loopback address on which it no longer
    // listens.
    std::string dead;
    {
        FakeSyncServer gone;
        dead = gone.url();
    }
    SyncClient c;
    auto r = api_send(c.app(), HttpMethod::Get, dead + "/sync/pull", std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "NETWORK");
    EXPECT_EQ(r.error().message.rfind("网络连接失败:", 0), 0u);

    FakeSyncServer server;
    // The client gives up after 1 s and the server answers after 1.5 s, so both attempts time out.
    // The count of 2 shows that the timeout was retried.
    c.ctx.http = c.ctx.http.with_timeout(1s);
    server.fault(SyncFault{"/auth/sms/send", 200, "{}", "application/json", 1500ms, 2});
    auto slow = api_send(c.app(), HttpMethod::Post, server.url() + "/auth/sms/send", std::nullopt, std::nullopt);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().code, "NETWORK");
    EXPECT_EQ(server.count("/auth/sms/send"), 2u);

    // Other schemes are refused with the same NETWORK code as a failed connection, so callers need
    // no separate case for them.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://h/"}) {
        auto refused = api_send(c.app(), HttpMethod::Get, url, std::nullopt, std::nullopt);
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error().code, "NETWORK") << url;
    }
}

TEST(SyncApi, BaseUrlIsTrimmedOrTheDefault) {
    SyncClient c;
    struct Case {
        std::optional<std::string> stored;
        std::string expected;
    } cases[] = {{std::nullopt, std::string(kSyncDefaultOrigin)},
                 {"  http://h:1//  ", "http://h:1"},
                 {"/", std::string(kSyncDefaultOrigin)},
                 {" \u3000 ", std::string(kSyncDefaultOrigin)}};
    for (const auto& k : cases) {
        if (k.stored) {
            app_config_set(c.tdb.db(), "sync_base_url", *k.stored);
        } else {
            // Without the delete, a value stored earlier would stand in for the unset case.
            app_config_delete(c.tdb.db(), "sync_base_url");
        }
        EXPECT_EQ(sync_base_url_get(c.tdb.db()), k.expected);
    }
}

TEST(SyncApi, AccessTokenIsRenewedWithSixtySecondsOrLessLeft) {
    // The same instant goes into both arguments, so the edge is exact: 60 seconds left renews, 61
    // does not, and a time already past does.
    const auto now = time_now();
    EXPECT_TRUE(token_needs_refresh(now + 60s, now));
    EXPECT_FALSE(token_needs_refresh(now + 61s, now));
    EXPECT_TRUE(token_needs_refresh(now - 5s, now));
}

TEST(SyncApi, RequestsRefreshBeforeAndAfterAnUnauthorizedAnswer) {
    FakeSyncServer server;
    SyncClient c(server.url());
    ASSERT_TRUE(api_login_sms(c.app(), kPhone, FakeSyncServer::kSmsCode));
    const std::string pull = server.url() + "/sync/pull?app_id=fennimar&since=0&limit=500";

    // A fresh login leaves enough time on the token, so no refresh takes place. The counts below
    // are running totals over the whole test.
    ASSERT_TRUE(api_request_authed(c.app(), HttpMethod::Get, pull, std::nullopt));
    EXPECT_EQ(server.count("/auth/refresh"), 0u);

    // Expiring soon by the client's clock: refreshed first.
    c.ctx.session->expires_at = time_format(time_now() + 30s);
    ASSERT_TRUE(api_request_authed(c.app(), HttpMethod::Get, pull, std::nullopt));
    EXPECT_EQ(server.count("/auth/refresh"), 1u);

    // Refused by the server: one refresh, one resend.
    server.expire_access_tokens();
    // The client still takes its token for valid here, so only the server's refusal can set off
    // the refresh.
    ASSERT_TRUE(api_request_authed(c.app(), HttpMethod::Get, pull, std::nullopt));
    EXPECT_EQ(server.count("/auth/refresh"), 2u);
    // The renewed token has to be in the credential store as well as in the session; otherwise the
    // next start would load the old one.
    EXPECT_EQ(*c.creds.read("sync-access-token"), c.ctx.session->access_token);

    // Refused twice: the second refusal is answered.
    server.fault(SyncFault::envelope("/sync/pull", 401, "UNAUTHORIZED", "x", 2));
    // The first 401 leads to a refresh and a resend, and the resend meets the second. The total
    // rises from 2 to 3 and no further, so a server that keeps refusing cannot cause a loop.
    auto twice = api_request_authed(c.app(), HttpMethod::Get, pull, std::nullopt);
    ASSERT_FALSE(twice);
    EXPECT_EQ(sync_error_text(twice.error()), "登录已过期或凭据无效,请重新登录");
    EXPECT_EQ(server.count("/auth/refresh"), 3u);
}

TEST(SyncApi, ARefusedRefreshLogsOut) {
    FakeSyncServer server;
    SyncClient c(server.url());
    ASSERT_TRUE(api_login_sms(c.app(), kPhone, FakeSyncServer::kSmsCode));
    ASSERT_TRUE(auth_state(c.tdb.db(), &c.creds));
    // The login may have announced itself too, so the list is emptied to leave only what the
    // logout sends.
    c.events.clear();
    // Both kinds of token have to go: the expired access token brings the 401 that starts a
    // refresh, and the revoked one makes that refresh fail.
    server.revoke_refresh_tokens();
    server.expire_access_tokens();
    auto r = api_request_authed(c.app(), HttpMethod::Get, server.url() + "/sync/pull?since=0", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "UNAUTHORIZED");
    // A refused refresh clears every trace of the login: the stored state, the credentials and the
    // session in memory. Listeners get exactly one auth-changed with null.
    EXPECT_FALSE(auth_state(c.tdb.db(), &c.creds));
    EXPECT_EQ(c.creds.size(), 0u);
    EXPECT_FALSE(c.ctx.session);
    EXPECT_EQ(c.events.payloads("auth-changed"), std::vector<std::string>{"null"});
    auto after = api_request_authed(c.app(), HttpMethod::Get, server.url() + "/sync/pull", std::nullopt);
    // With the session gone, the code changes from UNAUTHORIZED to NOT_LOGGED_IN.
    EXPECT_EQ(after.error().code, "NOT_LOGGED_IN");
}

// The cursor marks how far the account has been pulled, so it is kept when the same account logs
// in again, even after a logout, and set to 0 when the account differs. One cursor is held and not
// one per account: the first number left off at 40, yet its return after the second one starts at
// 0.
TEST(SyncSession, TheCursorBelongsToTheAccount) {
    FakeSyncServer server;
    SyncClient c(server.url());
    auto cursor = [&] { return app_config_get(c.tdb.db(), "sync_last_server_seq").value_or(""); };
    ASSERT_TRUE(api_login_sms(c.app(), "13800000001", FakeSyncServer::kSmsCode));
    app_config_set(c.tdb.db(), "sync_last_server_seq", "40");
    ASSERT_TRUE(api_login_sms(c.app(), "13800000001", FakeSyncServer::kSmsCode));
    EXPECT_EQ(cursor(), "40");
    ASSERT_TRUE(api_login_sms(c.app(), "13800000002", FakeSyncServer::kSmsCode));
    EXPECT_EQ(cursor(), "0");
    app_config_set(c.tdb.db(), "sync_last_server_seq", "9");
    // A logout must leave both the cursor and the knowledge of whose it is, or the next login
    // could not tell that the account is the same.
    session_clear(c.app());
    ASSERT_TRUE(api_login_sms(c.app(), "13800000002", FakeSyncServer::kSmsCode));
    EXPECT_EQ(cursor(), "9");
    // Another account after a logout starts from the beginning too.
    session_clear(c.app());
    ASSERT_TRUE(api_login_sms(c.app(), "13800000001", FakeSyncServer::kSmsCode));
    EXPECT_EQ(cursor(), "0");
}

// Fails writes of one entry only.
class PickyStore : public MemoryCredentialStore {
  public:
    // The entry whose writes fail. Reads and writes of other entries still go to the memory store.
    std::string refuse;
    Result<void, CredentialError> write(std::string_view entry, std::string_view secret) override {
        if (entry == refuse) return fail(CredentialError{"store full"});
        return MemoryCredentialStore::write(entry, secret);
    }
};

TEST(SyncSession, ALoginWhoseSecondTokenCannotBeStoredLeavesTheOldSessionWhole) {
    SyncClient c;
    PickyStore store;
    // Assembled by hand from the client's parts so that the picky store takes the place of its own
    // credential store.
    SyncApp app{c.tdb.db(), c.ctx, &store, c.events, c.main, c.tasks};
    const WireJson first{{"user_id", "u1"}, {"access_token", "a1"}, {"refresh_token", "r1"}};
    ASSERT_TRUE(session_store_login(app, kPhone, first));
    store.refuse = "sync-refresh-token";
    // Storing r2 fails, so a2 must not stay behind either. The store has to end with the matching
    // pair a1 and r1, as a mix of the two logins would be no usable session.
    auto r = session_store_login(
        app, kPhone, WireJson{{"user_id", "u1"}, {"access_token", "a2"}, {"refresh_token", "r2"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "凭据保存失败:store full");
    EXPECT_EQ(**store.read("sync-access-token"), "a1");
    EXPECT_EQ(**store.read("sync-refresh-token"), "r1");

    // With no session before, none is left.
    session_clear(app);
    // The refresh entry is still refused, and there is no older token to return to, so an access
    // token written on the way has to be removed.
    ASSERT_FALSE(session_store_login(app, kPhone, first));
    EXPECT_EQ(store.size(), 0u);
}

TEST(SyncSession, LoginAnswersAreCheckedAndExpiryRead) {
    SyncClient c;
    struct Case {
        WireJson data;
        const char* error;
        // Seconds from now at which the stored expiry must lie. An expires_in that is a fraction,
        // a string or too large to add gives 3600. A negative whole number is used as it is, so
        // the token counts as expired at once. An empty user_id passes, since only a missing one
        // is refused.
        std::int64_t ahead;
    } cases[] = {
        {WireJson{{"access_token", "a"}, {"refresh_token", "r"}}, "登录响应缺少 user_id", 0},
        {WireJson{{"user_id", "u"}, {"access_token", "a"}}, "登录响应缺少 token", 0},
        {WireJson{{"user_id", "u"}, {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 7200.5}}, "", 3600},
        {WireJson{{"user_id", "u"}, {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", "7200"}}, "", 3600},
        {WireJson{{"user_id", "u"}, {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", -5}}, "", -5},
        {WireJson{{"user_id", "u"}, {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", INT64_MAX}}, "", 3600},
        {WireJson{{"user_id", ""}, {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 7200}}, "", 7200},
    };
    for (const auto& k : cases) {
        // Taken before the call, so the stored time cannot be less than ahead seconds later. The 2
        // seconds of slack above that allow for a slow run.
        const auto before = time_now();
        auto r = session_store_login(c.app(), kPhone, k.data);
        if (*k.error) {
            ASSERT_FALSE(r) << k.data.dump();
            EXPECT_EQ(r.error().message, k.error);
            continue;
        }
        ASSERT_TRUE(r) << k.data.dump();
        const auto stored = time_parse(*app_config_get(c.tdb.db(), "auth_access_expires_at"));
        const auto ahead = (*stored - before).count();
        EXPECT_GE(ahead, k.ahead) << k.data.dump();
        EXPECT_LE(ahead, k.ahead + 2) << k.data.dump();
    }
}

TEST(SyncSession, AuthStateIntervalAndStatus) {
    SyncClient c;
    EXPECT_FALSE(auth_state(c.tdb.db(), &c.creds));
    app_config_set(c.tdb.db(), "auth_user_id", "u1");
    // A user id alone is not a login; the refresh token must be in the credential store as well. A
    // missing phone does not matter and reads as empty text.
    EXPECT_FALSE(auth_state(c.tdb.db(), &c.creds));
    ASSERT_TRUE(c.creds.write("sync-refresh-token", "r"));
    auto s = auth_state(c.tdb.db(), &c.creds);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->phone, "");

    // The whole text must be a number from 300 to 14400, both ends included, or 3600 is used. A
    // plus sign is accepted, but a leading blank or a trailing unit is not.
    struct Case {
        const char* stored;
        std::int64_t secs;
    } cases[] = {{"+600", 600}, {" 600", 3600}, {"600s", 3600}, {"299", 3600}, {"14401", 3600},
                 {"14400", 14400}, {"300", 300}};
    for (const auto& k : cases) {
        // Written straight to the configuration, past the check in sync_set_interval, so the
        // reader has to cope with bad values by itself.
        app_config_set(c.tdb.db(), "sync_interval_secs", k.stored);
        EXPECT_EQ(sync_interval_get(c.tdb.db()), k.secs) << k.stored;
    }
    // The first values outside the range on either side. The setter refuses them, where the reader
    // falls back to its default.
    for (std::int64_t bad : {299, 14401}) {
        auto r = sync_set_interval(c.tdb.db(), bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "同步间隔应在 300 到 14400 秒之间");
    }
    ASSERT_TRUE(sync_set_interval(c.tdb.db(), 300));
    EXPECT_EQ(*app_config_get(c.tdb.db(), "sync_interval_secs"), "300");

    session_clear(c.app());
    // The second call finds no session left and must do no harm.
    session_clear(c.app());
    app_config_set(c.tdb.db(), "sync_last_ok_at", "2024-01-01T00:00:00Z");
    auto status = sync_status(c.tdb.db(), &c.creds);
    ASSERT_TRUE(status);
    // Comparing the dumped text fixes the order of the keys too. The phone is null when logged
    // out, and the interval of 300 set above has survived both clears.
    EXPECT_EQ(to_json(*status).dump(),
              R"({"logged_in":false,"phone":null,"last_ok_at":"2024-01-01T00:00:00Z","interval_secs":300})");
}

// Some codes have a fixed text that replaces the message, as UNAUTHORIZED does with "anything".
// NETWORK, INTERNAL and PASSWORD_LOGIN_FAILED show the message they carry. An unknown code without
// a message is put into a general text, and since codes are compared by case, "unauthorized"
// counts as unknown.
TEST(SyncErrors, TextsByCode) {
    struct Case {
        const char* code;
        const char* message;
        const char* text;
    } cases[] = {
        {"NETWORK", "网络连接失败:x", "网络连接失败:x"},
        {"UNAUTHORIZED", "anything", "登录已过期或凭据无效,请重新登录"},
        {"FORBIDDEN", "", "账号已被禁用"},
        {"INVALID_PHONE", "", "手机号格式不正确(需 11 位、1 开头)"},
        {"APP_NOT_FOUND", "", "服务端未注册本应用(app_id),请检查服务端配置"},
        {"NEW_CODE", "", "请求失败(NEW_CODE)"},
        {"INTERNAL", "数据库不可用", "数据库不可用"},
        {"PASSWORD_LOGIN_FAILED", "手机号或密码错误", "手机号或密码错误"},
        {"unauthorized", "", "请求失败(unauthorized)"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(sync_error_text(sync_error_new(k.code, k.message)), k.text) << k.code;
}

}  // namespace
}  // namespace fennimar
