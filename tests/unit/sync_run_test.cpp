// Whole syncs: two client databases exchanging through the fake server, chunked pushes, the
// events of a run, pull loops that end, and the background decisions.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <thread>

#include "fakes/fake_sync_server.h"
#include "support/sync_client.h"
#include "sync/api.h"
#include "sync/background.h"
#include "sync/pull.h"
#include "sync/run.h"
#include "sync/session.h"
#include "sync/sync_commands.h"
#include "support/wait_until.h"

namespace fennimar {
namespace {

using test::FakeSyncServer;
using test::SyncClient;
using test::SyncFault;

// Clients that go through login share this account, which is what lets one pull the records
// another has pushed.
constexpr const char* kPhone = "13900000000";

void login(SyncClient& c) {
    // ASSERT_TRUE returns from this helper only: a failed login is reported, but the calling test
    // goes on.
    auto r = api_login_sms(c.app(), kPhone, FakeSyncServer::kSmsCode);
    ASSERT_TRUE(r) << r.error().message;
}

// Member names of an event payload in the order they were written.
std::vector<std::string> keys_of(const std::string& payload) {
    // ordered_json keeps the members as written; plain nlohmann::json would sort them by name and
    // hide a wrong order.
    const auto value = nlohmann::ordered_json::parse(payload);
    std::vector<std::string> out;
    for (const auto& [k, v] : value.items()) out.push_back(k);
    return out;
}

using Keys = std::vector<std::string>;

// A failed run is recorded with its code and message and gives a default result, so the caller's
// own checks still run.
SyncResult run_ok(SyncClient& c) {
    auto r = sync_run(c.app());
    EXPECT_TRUE(r) << (r ? "" : r.error().code + " " + r.error().message);
    return r ? *r : SyncResult{};
}

TEST(SyncRun, CreateEditDeleteOnOneClientAppearOnTheOther) {
    FakeSyncServer server;
    SyncClient a(server.url()), b(server.url());
    login(a);
    login(b);
    const auto parent = a.add_goal("学英语");
    const auto child = a.add_goal("背单词", parent);
    const auto todo = a.add_todo(child, "买词典");
    const auto entry = a.add_progress(parent, "第一周");
    auto pushed = run_ok(a);
    // Two goals, one to-do and one entry make 4, and the push then clears their dirty marks.
    EXPECT_EQ(pushed.pushed, 4);
    EXPECT_EQ(a.count("goal WHERE dirty = 1"), 0);

    auto pulled = run_ok(b);
    EXPECT_EQ(pulled.pulled, 4);
    // The joins go through b's own row ids, so they find the titles only if the links were rebuilt
    // on that side.
    EXPECT_EQ(b.text("SELECT p.title FROM goal c JOIN goal p ON p.id = c.parent_id"), "学英语");
    EXPECT_EQ(b.text("SELECT t.text || '@' || g.title FROM todo t JOIN goal g ON g.id = t.goal_id"),
              "买词典@背单词");
    // A pulled row is stored clean; if it were dirty, b would push back what it had just received.
    EXPECT_EQ(b.count("progress_entry WHERE dirty = 0"), 1);

    // Plain SQL has to set the dirty mark and the time itself. The far-off year makes the edit
    // newer than the insert whatever the clock says.
    a.exec("UPDATE todo SET text = '买两本词典', status = 'done', done_at = '2999-01-01T00:00:00Z', "
           "updated_at = '2999-01-01T00:00:00Z', dirty = 1 WHERE id = " + std::to_string(todo));
    a.exec("UPDATE progress_entry SET deleted_at = '2999-01-01T00:00:00Z', "
           "updated_at = '2999-01-01T00:00:00Z', dirty = 1 WHERE id = " + std::to_string(entry));
    EXPECT_EQ(run_ok(a).pushed, 2);
    // Just the two changed records come, not all four again, because b goes on from the cursor its
    // first run stored.
    EXPECT_EQ(run_ok(b).pulled, 2);
    EXPECT_EQ(b.text("SELECT text || status FROM todo"), "买两本词典done");
    EXPECT_EQ(b.count("progress_entry WHERE deleted_at IS NOT NULL"), 1);

    // And back the other way.
    b.exec("UPDATE goal SET title = '学日语', updated_at = '2999-02-01T00:00:00Z', dirty = 1 "
           "WHERE parent_id IS NULL");
    // One record goes out: the changes b merged from a are not waiting to be sent.
    EXPECT_EQ(run_ok(b).pushed, 1);
    // The changes that a pushed itself do not count as pulled, so only the new title does.
    EXPECT_EQ(run_ok(a).pulled, 1);
    EXPECT_EQ(a.text("SELECT title FROM goal WHERE id = " + std::to_string(parent)), "学日语");
}

TEST(SyncRun, DirtyRowsGoOutInChunksOf300AndDataChangedOncePerRun) {
    FakeSyncServer server;
    SyncClient a(server.url()), b(server.url());
    login(a);
    login(b);
    // One transaction spares SQLite a commit for each of the 301 inserts.
    a.exec("BEGIN");
    for (int i = 0; i < 301; ++i) a.add_goal("g" + std::to_string(i));
    a.exec("COMMIT");
    const auto result = run_ok(a);
    EXPECT_EQ(result.pushed, 301);
    std::vector<std::size_t> sizes;
    for (const auto& r : server.requests())
        if (r.path == "/sync/push")
            sizes.push_back(nlohmann::json::parse(r.body)["records"].size());
    // 301 rows fill one push of 300 and leave 1 for a second.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{300, 1}));
    // Sending rows changes nothing that the pages show, so a run that only pushes raises no event.
    EXPECT_TRUE(a.events.payloads("data-changed").empty());

    // At 100 records a page the 301 rows take four pages, yet the event below comes once for the
    // run and not once per page.
    server.page_size = 100;
    EXPECT_EQ(run_ok(b).pulled, 301);
    EXPECT_EQ(b.events.payloads("data-changed").size(), 1u);
    // An idle run: one pull, no push, no change.
    const auto pushes = server.count("/sync/push");
    b.events.clear();
    const auto idle = run_ok(b);
    EXPECT_EQ(idle.pushed, 0);
    EXPECT_EQ(idle.pulled, 0);
    EXPECT_EQ(server.count("/sync/push"), pushes);
    EXPECT_TRUE(b.events.payloads("data-changed").empty());
}

TEST(SyncRun, RowsMergedBeforeAFailingPageStillTellThePages) {
    FakeSyncServer server;
    SyncClient a(server.url()), b(server.url());
    login(a);
    login(b);
    a.add_goal("one");
    a.add_goal("two");
    run_ok(a);
    server.page_size = 1;
    // With one record per page, the first pull is answered as usual and the second gets null for
    // its records. One goal is thus merged before the run fails.
    server.fault(SyncFault{"/sync/pull", 200, R"({"ok":true,"data":{"records":null}})",
                           "application/json", std::chrono::milliseconds(0), 1, 1});
    auto r = sync_run(b.app());
    ASSERT_FALSE(r);
    // rfind with position 0 is a test for the beginning of the text; the detail after the colon is
    // left open.
    EXPECT_EQ(r.error().message.rfind("pull 响应解析失败:", 0), 0u);
    EXPECT_EQ(b.count("goal"), 1);
    EXPECT_EQ(b.events.payloads("data-changed").size(), 1u);
    // The next run pulls only the second goal, so the cursor of the good page was kept although
    // the run failed.
    EXPECT_EQ(run_ok(b).pulled, 1);
}

TEST(SyncRun, APullThatDoesNotMoveTheCursorEnds) {
    FakeSyncServer server;
    SyncClient c(server.url());
    login(c);
    // The server keeps saying that more follow but leaves the cursor in place. Asking again would
    // bring the same page, so the pull ends after one request, and without an error.
    server.endless = true;
    const auto out = sync_pull(c.app());
    EXPECT_FALSE(out.error);
    EXPECT_EQ(server.count("/sync/pull"), 1u);
}

// A server that always says more follow and moves the cursor every time: the pull stops at
// its page limit with a clear error, keeps what it merged and the cursor, and the next run goes
// on from there.
TEST(SyncRun, AnEndlessPullStopsAtItsPageLimitAndTheNextRunGoesOn) {
    FakeSyncServer server;
    SyncClient a(server.url()), b(server.url());
    login(a);
    login(b);
    a.add_goal("g");
    run_ok(a);
    server.endless = true;
    server.endless_moves_on = true;
    // Earlier runs have pulled too, so the requests of this pull are counted from here.
    const auto before = server.count("/sync/pull");
    const auto out = sync_pull(b.app(), 5);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, "INTERNAL");
    EXPECT_EQ(out.error->message, "服务器的同步分页超过 5 页仍未结束,本次同步已中止");
    EXPECT_EQ(out.pages, 5u);
    // Five pages were read but the account has one goal, so the others brought nothing to merge.
    EXPECT_EQ(out.pulled, 1u);
    EXPECT_EQ(server.count("/sync/pull") - before, 5u);
    EXPECT_EQ(b.count("goal"), 1);
    // The cursor was stored for the pages already read, even though the pull ended in an error.
    EXPECT_EQ(app_config_get(b.tdb.db(), "sync_last_server_seq"), "5");

    server.endless = false;
    run_ok(b);
    std::vector<std::string> since;
    for (const auto& r : server.requests())
        if (r.path == "/sync/pull") since.push_back(r.query.at("since"));
    // The pulls before this test's limited one take the indexes below before, and its five pages
    // the next five. Index before + 5 is then the first pull of the following run, and the size
    // must be checked before it is used.
    ASSERT_GT(since.size(), before + 5);
    EXPECT_EQ(since[before + 5], "5");
}

// A stop request ends an endless pull: it sends nothing after it, and what was merged stays
// with its cursor.
TEST(SyncRun, AStopRequestEndsAnEndlessPull) {
    FakeSyncServer server;
    SyncClient c(server.url());
    login(c);
    server.endless = true;
    server.endless_moves_on = true;
    std::stop_source stop;
    SyncApp app = c.app();
    app.stop = stop.get_token();
    // The outcome is declared before the thread that writes it, so it outlives the thread, and it
    // is read only after the join.
    PullOutcome out;
    std::jthread pull([&] { out = sync_pull(app); });
    // Once the third request has arrived, the first two pages have been dealt with, which is why
    // at least 2 pages are expected below.
    const bool paged = test::wait_until([&] { return server.count("/sync/pull") >= 3; });
    stop.request_stop();
    pull.join();
    // This check waits until after the stop and the join, so the endless pull is ended before the
    // test can return early.
    ASSERT_TRUE(paged) << "three pages never came";
    const auto sent = server.count("/sync/pull");
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->stopped);
    EXPECT_GE(out.pages, 2u);
    // The stop may come while a request is under way, so there can be fewer finished pages than
    // requests sent.
    EXPECT_LE(out.pages, sent);
    // Each page moves the cursor by one, so the stored cursor must equal the number of pages kept;
    // a higher one would skip records.
    EXPECT_EQ(app_config_get(c.tdb.db(), "sync_last_server_seq"), std::to_string(out.pages));
    EXPECT_EQ(server.count("/sync/pull"), sent);
}

// A record nested deeper than any honest one fails its page with a clear error; nothing of the
// page is merged, the cursor stays, and the program goes on.
TEST(SyncRun, ADeeplyNestedRecordFailsItsPage) {
    FakeSyncServer server;
    SyncClient c(server.url());
    login(c);
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The first record of the page is a good goal and the second holds the 100,000 nested arrays.
    // A merge that went record by record would leave the goal behind.
    server.fault(SyncFault{
        "/sync/pull", 200,
        R"({"ok":true,"data":{"records":[{"id":"g1","kind":"goal","updated_at":"2024-05-01T02:00:00Z","payload":{"title":"ok"}},)"
        R"({"id":"t1","kind":"todo","updated_at":"2024-05-01T02:00:00Z","payload":{"goal":"g1","x":)" +
            deep + R"(}}],"next_since":7,"has_more":false}})",
        "application/json", std::chrono::milliseconds(0), 1, 0});
    auto r = sync_run(c.app());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_EQ(c.count("goal") + c.count("todo") + c.count("sync_orphan"), 0);
    // 7 is the cursor of the failed page. Storing it would make later pulls pass over the good
    // record as well.
    EXPECT_NE(app_config_get(c.tdb.db(), "sync_last_server_seq"), "7");
    // The fault is used up by now, and a normal run must succeed after the refused page.
    run_ok(c);
}

TEST(SyncRun, PullCursorMovesPageByPage) {
    FakeSyncServer server;
    SyncClient a(server.url()), b(server.url());
    login(a);
    login(b);
    for (int i = 0; i < 4; ++i) a.add_goal("g" + std::to_string(i));
    run_ok(a);
    server.page_size = 1;
    const auto before = server.count("/sync/pull");
    const auto out = sync_pull(b.app());
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.pulled, 4u);
    // Four records at one per page need four requests; the last page says that nothing follows, so
    // there is no fifth.
    EXPECT_EQ(server.count("/sync/pull") - before, 4u);
    // The stored cursor ends at the sequence number of the newest record on the server.
    EXPECT_EQ(app_config_get(b.tdb.db(), "sync_last_server_seq"),
              std::to_string(server.records(kPhone).back()["seq"].get<std::int64_t>()));
}

TEST(SyncRun, EventsOfARunWithTheirMembersInOrder) {
    FakeSyncServer server;
    SyncClient c(server.url());
    // There is no login yet, but the run still reports that it started before it reports the
    // error.
    auto r = sync_run(c.app());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "NOT_LOGGED_IN");
    auto states = c.events.payloads("sync-state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], R"({"state":"syncing"})");
    // No run has succeeded on this database, so last_ok_at is there as null and not left out.
    EXPECT_EQ(states[1],
              R"({"state":"error","message":"尚未登录","code":"NOT_LOGGED_IN","last_ok_at":null})");
    // The flag must be cleared on the failure path too, or the client would look busy for good.
    EXPECT_FALSE(c.ctx.syncing);

    login(c);
    EXPECT_EQ(keys_of(c.events.payloads("auth-changed").back()), (Keys{"user_id", "phone"}));
    c.events.clear();
    ASSERT_TRUE(sync_run(c.app()));
    states = c.events.payloads("sync-state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(keys_of(states[1]), (Keys{"state", "last_ok_at"}));
    const auto ok = nlohmann::json::parse(states[1]);
    EXPECT_EQ(ok["state"], "ok");
    // The event and the database must give the same time, since later error events report the
    // stored one.
    EXPECT_EQ(ok["last_ok_at"], *app_config_get(c.tdb.db(), "sync_last_ok_at"));

    // A failure keeps the stored time and reports it.
    server.fault(SyncFault::envelope("/sync/pull", 403, "FORBIDDEN", "", 1));
    c.events.clear();
    ASSERT_FALSE(sync_run(c.app()));
    states = c.events.payloads("sync-state");
    EXPECT_EQ(keys_of(states[1]), (Keys{"state", "message", "code", "last_ok_at"}));
    const auto err = nlohmann::json::parse(states[1]);
    EXPECT_EQ(err["message"], "账号已被禁用");
    // The time is still that of the good run: a failure neither clears nor moves it.
    EXPECT_EQ(err["last_ok_at"], ok["last_ok_at"]);
}

// The next request of a stopped run is never sent: stopped before it starts, nothing goes out;
// stopped while its first pull waits for the server, nothing follows that pull.
TEST(SyncRun, AStoppedRunEndsWithoutItsNextRequest) {
    FakeSyncServer server;
    SyncClient c(server.url());
    login(c);
    c.add_goal("waits");
    // The login has already sent requests, so the checks below count from this number.
    const auto sent = server.requests().size();

    std::stop_source before;
    before.request_stop();
    SyncApp app = c.app();
    app.stop = before.get_token();
    c.events.clear();
    auto stopped = sync_run(app);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().stopped);
    EXPECT_EQ(server.requests().size(), sent);
    // The program is ending: the run says it started and nothing more, no failure.
    EXPECT_EQ(c.events.names(), std::vector<std::string>{"sync-state"});
    EXPECT_EQ(c.events.payloads("sync-state").back(), R"({"state":"syncing"})");
    EXPECT_FALSE(c.ctx.syncing);

    // The answer is held back for 1.5 seconds, which leaves time to ask for the stop while the run
    // waits for it.
    server.fault(SyncFault{"/sync/pull", 200,
                           R"({"ok":true,"data":{"records":[],"next_since":0,"has_more":false}})",
                           "application/json", std::chrono::milliseconds(1500), 1, 0});
    std::stop_source during;
    app.stop = during.get_token();
    std::optional<Result<SyncResult, SyncError>> result;
    // This lets the wait below end when the run returns without having sent a pull, instead of
    // lasting until its time is up.
    std::atomic<bool> done{false};
    std::jthread run([&] {
        result.emplace(sync_run(app));
        done = true;
    });
    EXPECT_TRUE(test::wait_until([&] { return server.count("/sync/pull") > 0 || done; }));
    during.request_stop();
    // The join comes before result is read, because the other thread writes it.
    run.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    // One request more than before is the pull itself; no second pull and no push follows it.
    EXPECT_EQ(server.requests().size(), sent + 1);
    EXPECT_EQ(server.count("/sync/push"), 0u);
    // The goal keeps its dirty mark, so a later run can still send it.
    EXPECT_EQ(c.count("goal WHERE dirty = 1"), 1);
}

TEST(SyncBackground, TheLoopDecidesByIntervalAndWaitingRows) {
    using S = AutoSyncStep;
    // An interval of 3600 with 3600 seconds gone means a run, and 3599 only a look for dirty rows.
    // That look needs at least the 15 seconds passed as the last argument: 15 gives CheckDirty, 14
    // gives Skip. Without an earlier run there is nothing to wait for, but a missing login or a
    // sync under way comes first and skips.
    struct Case {
        bool logged_in, syncing;
        std::optional<std::int64_t> elapsed;
        std::int64_t interval;
        S step;
    } cases[] = {
        {false, false, std::nullopt, 3600, S::Skip}, {true, true, std::nullopt, 3600, S::Skip},
        {true, false, std::nullopt, 3600, S::Run},   {true, false, 3600, 3600, S::Run},
        {true, false, 3599, 3600, S::CheckDirty},    {true, false, 15, 3600, S::CheckDirty},
        {true, false, 14, 3600, S::Skip},            {true, false, 300, 300, S::Run},
    };
    for (const auto& k : cases)
        EXPECT_EQ(auto_sync_decide(k.logged_in, k.syncing, k.elapsed, k.interval, 15), k.step)
            << k.logged_in << k.syncing << k.elapsed.value_or(-1) << " " << k.interval;
}

TEST(SyncBackground, LoggedInStartUpSyncsAndTheLoopPushesWaitingRows) {
    FakeSyncServer server;
    SyncClient c(server.url());
    login(c);
    c.add_goal("g");
    auto loop = sync_start_background(c.app(), AutoSyncTiming{std::chrono::milliseconds(20), 0});
    // Nothing here waits on a clock: the rows are pushed by the start-up sync or the loop.
    const bool goal_pushed = test::wait_until([&] { return c.count("goal WHERE dirty = 1") == 0; });
    // The to-do is added once the goal is clean, so the push that carried the goal cannot have
    // carried it and a later one must. The goal has id 1 as the first row of a new database.
    if (goal_pushed) c.add_todo(1, "later");
    const bool todo_pushed = goal_pushed && test::wait_until([&] { return c.count("todo WHERE dirty = 1") == 0; });
    // The loop is told to stop before the assertions, so that this happens even when one of them
    // ends the test.
    loop.request_stop();
    ASSERT_TRUE(goal_pushed) << "the goal was never pushed";
    ASSERT_TRUE(todo_pushed) << "the to-do was never pushed";
    // Tasks still running must finish before the server's records are counted.
    ASSERT_TRUE(c.tasks.wait_idle());
    EXPECT_EQ(server.records(kPhone).size(), 2u);
}

TEST(SyncCommands, ChecksComeBeforeAnyRequest) {
    FakeSyncServer server;
    SyncClient c(server.url());
    // The order of the checks shows in the row with "bad" and two empty fields: the phone is
    // judged first and its message is the one returned. A code made of a blank and an ideographic
    // space counts as empty, and digits of full width are not taken for a phone number.
    struct Case {
        const char* phone;
        const char* code;
        const char* password;
        const char* text;
    } cases[] = {
        {"+8613800138000", "1", "12345678", "请输入 11 位中国大陆手机号"},
        {"138 0013 8000", "1", "12345678", "请输入 11 位中国大陆手机号"},
        {"1380013800", "1", "12345678", "请输入 11 位中国大陆手机号"},
        {"138001380001", "1", "12345678", "请输入 11 位中国大陆手机号"},
        {"23800138000", "1", "12345678", "请输入 11 位中国大陆手机号"},
        {"１３８００１３８０００", "1", "12345678", "请输入 11 位中国大陆手机号"},
        {"bad", "", "", "请输入 11 位中国大陆手机号"},
        {"13800138000", " \u3000", "12345678", "请输入验证码"},
        {"13800138000", "1", "1234567", "密码至少 8 位"},
    };
    for (const auto& k : cases) {
        auto r = auth_register(c.app(), k.phone, k.code, k.password);
        ASSERT_FALSE(r) << k.phone;
        EXPECT_EQ(r.error(), k.text) << k.phone;
    }
    // A reset has its own wording for a short password, so it is checked apart from the table.
    EXPECT_EQ(auth_reset_password(c.app(), "13800138000", "1", "1234567").error(), "新密码至少 8 位");
    EXPECT_EQ(auth_login_password(c.app(), "13800138000", "").error(), "请输入密码");
    EXPECT_EQ(auth_login_sms(c.app(), "13800138000", "  ").error(), "请输入验证码");
    // Every refusal above must come from the client alone, without a request to the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST(SyncCommands, AccountCommandsAgainstTheServer) {
    FakeSyncServer server;
    SyncClient c(server.url());
    // Blanks around the number are cut off, the ideographic space included; the request body shows
    // the bare number.
    ASSERT_TRUE(auth_send_code(c.app(), " 13800138000\u3000"));
    EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body),
              nlohmann::json({{"phone", "13800138000"}}));

    // Eight characters of three bytes each, and a trailing blank that counts.
    auto reg = auth_register(c.app(), "13800138000", FakeSyncServer::kSmsCode, "一二三四五六七八");
    ASSERT_TRUE(reg) << reg.error();
    EXPECT_EQ(reg->phone, "13800138000");
    // Background tasks are allowed to finish before the events are read.
    ASSERT_TRUE(c.tasks.wait_idle());
    EXPECT_EQ(c.events.payloads("auth-changed")[0],
              R"({"user_id":"u-13800138000","phone":"13800138000"})");

    EXPECT_EQ(auth_login_password(c.app(), "13800138000", "wrong").error(), "手机号或密码错误");
    EXPECT_TRUE(auth_login_password(c.app(), "13800138000", "一二三四五六七八"));
    EXPECT_EQ(auth_login_sms(c.app(), "13800138000", "000000").error(), "验证码错误或已过期");
    // Seven digits and a blank reach the minimum of 8 only if the blank is kept. The login that
    // follows must use the same text, blank included.
    EXPECT_TRUE(auth_reset_password(c.app(), "13800138000", FakeSyncServer::kSmsCode, "1234567 "));
    EXPECT_TRUE(auth_login_password(c.app(), "13800138000", "1234567 "));

    // Only setting the password fails, after the login part of registering has gone through. The
    // message therefore reports both, and the session below is still there.
    server.fault(SyncFault::envelope("/auth/password/set", 500, "INTERNAL", "写入失败", 2));
    EXPECT_EQ(auth_register(c.app(), "13800138000", FakeSyncServer::kSmsCode, "abcdefgh").error(),
              "注册已完成并登录,但密码设置失败:写入失败");
    EXPECT_TRUE(auth_state(c.tdb.db(), &c.creds));

    // Tasks left from the logins end first, so that they do not run into the logout.
    ASSERT_TRUE(c.tasks.wait_idle());
    auth_logout(c.app());
    EXPECT_FALSE(auth_state(c.tdb.db(), &c.creds));
    // A logout sends the same event as a login, with null in place of the user.
    EXPECT_EQ(c.events.payloads("auth-changed").back(), "null");
    EXPECT_EQ(sync_now(c.app()).error(), "尚未登录");
}

}  // namespace
}  // namespace fennimar
