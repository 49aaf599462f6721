// Records this device did not write, or wrote before the text limits, must not hold a sync at
// one place for good: pages too large for their cap are asked for in smaller pages, chunks the
// server refuses as too large are split, a record refused alone waits until it changes, and
// parked records are read whatever a file stored them as.

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "fakes/fake_sync_server.h"
#include "support/hostile_server.h"
#include "support/sync_client.h"
#include "support/test_http.h"
#include "sync/api.h"
#include "sync/dirty_rows.h"
#include "sync/run.h"

namespace fennimar {
namespace {

using nlohmann::json;
using test::FakeSyncServer;
using test::PeakResidentGrowth;
using test::SyncClient;

constexpr const char* kPhone = "13900000000";
constexpr const char* kTime = "2024-05-01T02:00:00Z";
constexpr std::size_t kMiB = 1024 * 1024;

void login(SyncClient& c) {
    auto r = api_login_sms(c.app(), kPhone, FakeSyncServer::kSmsCode);
    ASSERT_TRUE(r) << r.error().message;
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    // Through a pointer: the string's own appends go byte by byte in this build.
    out.resize_and_overwrite(piece.size() * n, [&](char* buf, std::size_t size) {
        for (std::size_t at = 0; at < size; at += piece.size()) std::memcpy(buf + at, piece.data(), piece.size());
        return size;
    });
    return out;
}

json goal_record(const std::string& id) {
    return json{{"id", id}, {"kind", "goal"}, {"updated_at", kTime}, {"deleted", false},
                {"payload", {{"title", "远端目标"}, {"status", "active"}}}};
}

json note_record(const std::string& id, const std::string& goal, std::string text) {
    json r{{"id", id}, {"kind", "progress"}, {"updated_at", kTime}, {"deleted", false},
           {"payload", {{"goal", goal}, {"source", "main_window"}}}};
    // Moved in: copies of long texts are slow in this unoptimised build.
    r["payload"]["raw_text"] = std::move(text);
    return r;
}

// The `limit` of every pull request, in order.
std::vector<int> pull_limits(const std::vector<test::SyncRequestLog>& requests) {
    std::vector<int> out;
    for (const auto& r : requests)
        if (r.path == "/sync/pull") out.push_back(std::stoi(r.query.at("limit")));
    return out;
}

// 500 notes of 30,000 Chinese characters, every character escaped: 90 MB for a page of 500,
// beyond its cap. The pages halve until they fit, every note arrives whole, the cursor moves on,
// and the goal waiting to be pushed goes out in the same run.
TEST(SyncStuck, EscapedNotesOverThePageCapPullInSmallerPages) {
    constexpr int kNotes = 500;
    constexpr std::size_t kChars = 30'000;
    FakeSyncServer server;
    server.ascii_escaped = true;
    server.put_record(kPhone, goal_record("remote-goal"));
    for (int i = 0; i < kNotes; ++i) {
        std::string index = std::to_string(100000 + i).substr(1);  // 5 digits
        server.put_record(kPhone, note_record("note-" + index, "remote-goal",
                                              index + repeat("文", kChars - index.size())));
    }
    SyncClient c(server.url());
    login(c);
    c.add_goal("之后写的目标");

    PeakResidentGrowth peak;
    auto first = sync_run(c.app());
    const std::size_t growth = peak.stop();
    ASSERT_TRUE(first) << first.error().code << " " << first.error().message;
    // The server shares the process: the figure holds the pages it writes besides the client.
    std::cout << "[ memory   ] pull of " << kNotes << " escaped notes of " << kChars
              << " characters: peak resident growth " << growth / kMiB << " MiB, server's pages included\n";
    EXPECT_EQ(first->pulled, kNotes + 1);
    EXPECT_EQ(first->pushed, 1);
    EXPECT_EQ(c.count("progress_entry WHERE length(raw_text) = 30000 AND raw_text LIKE '%文'"), kNotes);
    EXPECT_EQ(c.text("SELECT group_concat(substr(raw_text, 1, 5), '') FROM "
                     "(SELECT raw_text FROM progress_entry ORDER BY raw_text LIMIT 3 OFFSET 497)"),
              "004970049800499");
    EXPECT_EQ(c.count("goal WHERE dirty = 1"), 0);
    // The goal pushed comes back with the last sequence: the cursor stands after it.
    EXPECT_EQ(c.text("SELECT value FROM app_config WHERE key = 'sync_last_server_seq'"),
              std::to_string(kNotes + 2));

    const auto log = server.requests();
    bool pushed_goal = false;
    for (const auto& r : log)
        if (r.path == "/sync/push" && r.body.find("之后写的目标") != std::string::npos) pushed_goal = true;
    EXPECT_TRUE(pushed_goal);
    // Three pages were too large; the limit that worked stays for the rest of the run, the pull
    // after the push included, so no page is fetched twice.
    const std::vector<int> limits = pull_limits(log);
    const std::vector<int> expected_start{500, 250, 125, 62};
    ASSERT_GE(limits.size(), expected_start.size());
    EXPECT_EQ(std::vector<int>(limits.begin(), limits.begin() + 4), expected_start);
    EXPECT_EQ(limits.size(), 4u + 8u + 1u) << "9 pages of 62 records, then the pull after the push";
    for (std::size_t i = 4; i < limits.size(); ++i) EXPECT_EQ(limits[i], 62) << i;

    // The next run starts at the full limit again.
    auto second = sync_run(c.app());
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(pull_limits(server.requests()).back(), 500);
}

// One record that does not fit even alone (a page of one announcing 64.5 MiB) ends the pull
// with its size named; the cursor stays before it, on this run and the next. The answers are
// refused as their length is announced, before their bodies are read.
TEST(SyncStuck, ARecordTooLargeAloneStopsThePullBeforeIt) {
    FakeSyncServer accounts;
    SyncClient c(accounts.url());
    login(c);
    constexpr std::uint64_t kAnnounced = 64 * kMiB + kMiB / 2;
    test::HostileServer pages({.status = 200,
                               .start = R"({"ok":true,"data":{"records":[{"id":"huge","kind":"progress",)"
                                        R"("updated_at":"2024-05-01T02:00:00Z","deleted":false,)"
                                        R"("payload":{"goal":"g","raw_text":")",
                               .filler = "x",
                               .limit = kAnnounced,
                               .announce_length = true});
    c.exec("INSERT OR REPLACE INTO app_config (key, value) VALUES ('sync_base_url', '" + pages.url() + "')");
    for (int run = 0; run < 2; ++run) {
        auto r = sync_run(c.app());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "RECORD_TOO_LARGE");
        EXPECT_EQ(sync_error_text(r.error()),
                  "服务器上序号 0 之后的一条记录约 64.5 MiB,超过可拉取的上限 16.0 MiB,无法拉取;"
                  "同步停在这条记录之前");
        EXPECT_EQ(c.count("app_config WHERE key = 'sync_last_server_seq'"), 0);
    }
    EXPECT_LT(pages.body_bytes(), 8 * kMiB * pages.requests());
    // Halved down to one record on each run, always from the same cursor.
    std::vector<std::string> lines;
    for (const std::string& head : pages.received()) lines.push_back(head.substr(0, head.find("\r\n")));
    const std::string base = "GET /sync/pull?app_id=fennimar&since=0&limit=";
    std::vector<std::string> expected;
    for (int run = 0; run < 2; ++run)
        for (int limit : {500, 250, 125, 62, 31, 15, 7, 3, 1}) expected.push_back(base + std::to_string(limit) + " HTTP/1.1");
    EXPECT_EQ(lines, expected);
}

std::vector<std::size_t> push_sizes(FakeSyncServer& server) {
    std::vector<std::size_t> out;
    for (const auto& r : server.requests())
        if (r.path == "/sync/push") out.push_back(json::parse(r.body)["records"].size());
    return out;
}

// A logged-in client with one dirty goal, behind a front proxy that refuses pushes over
// `max_bytes`.
struct BoundedPush {
    FakeSyncServer server;
    SyncClient c{server.url()};
    std::int64_t goal = 0;

    explicit BoundedPush(std::size_t max_bytes) {
        server.push_max_bytes = max_bytes;
        login(c);
        goal = c.add_goal("g");
    }
};

// A front proxy that refuses bodies over 400 KB: a chunk of six notes of 150 KB is split until
// its parts pass, in order, and nothing stays behind.
TEST(SyncStuck, AChunkRefusedAsTooLargeIsSplitUntilItsPartsPass) {
    BoundedPush f(400'000);
    auto& [server, c, goal] = f;
    for (int i = 0; i < 6; ++i) c.add_progress(goal, std::to_string(i) + std::string(150'000, 'n'));
    auto r = sync_run(c.app());
    ASSERT_TRUE(r) << r.error().code << " " << r.error().message;
    EXPECT_EQ(r->pushed, 7);
    // Refused: the goal and six notes, then the last four; the goal and two notes, and two
    // notes twice, pass.
    EXPECT_EQ(push_sizes(server), (std::vector<std::size_t>{7, 3, 4, 2, 2}));
    EXPECT_EQ(c.count("progress_entry WHERE dirty = 1"), 0);
    EXPECT_EQ(server.records(kPhone).size(), 7u);
}

// A 1.5 MB note from before the limits is refused (413) alone: every other dirty row goes out in
// the same run, the note stays dirty, and it is not sent again until it changes. The run tells
// how many records wait.
TEST(SyncStuck, ARecordRefusedAloneWaitsUntilItChanges) {
    BoundedPush f(1'400'000);
    FakeSyncServer& server = f.server;
    SyncClient& c = f.c;
    const std::int64_t goal = f.goal;
    c.add_progress(goal, "before");
    const auto big = c.add_progress(goal, std::string(1'500'000, 'b'));
    c.add_progress(goal, "after");
    c.add_todo(goal, "todo");

    auto refused_run = [&] {
        auto r = sync_run(c.app());
        EXPECT_FALSE(r);
        if (r) return;
        EXPECT_EQ(r.error().code, "RECORDS_REFUSED");
        EXPECT_EQ(sync_error_text(r.error()),
                  "服务器拒绝了 1 条过大的记录,其余记录已同步;这些记录留在本机,修改后会再次上传");
    };
    refused_run();
    EXPECT_EQ(server.records(kPhone).size(), 4u);
    EXPECT_EQ(c.count("progress_entry WHERE dirty = 1"), 1);
    EXPECT_EQ(c.count("progress_entry WHERE dirty = 1 AND id = " + std::to_string(big)), 1);
    EXPECT_EQ(c.count("todo WHERE dirty = 1") + c.count("goal WHERE dirty = 1"), 0);
    const auto events = c.events.payloads("sync-state");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(json::parse(events.back())["code"], "RECORDS_REFUSED");

    // Unchanged, it is neither sent again nor a reason for the background loop to sync.
    const std::size_t pushes = push_sizes(server).size();
    refused_run();
    EXPECT_EQ(push_sizes(server).size(), pushes);
    const auto dirty_besides_held = [&] {
        std::vector<DirtyRow> held;
        {
            std::lock_guard lock(c.ctx.refused_mu);
            held = c.ctx.refused;
        }
        auto g = c.tdb.lock();
        return sync_dirty_any(g.conn(), held).value();
    };
    EXPECT_FALSE(dirty_besides_held());
    c.add_todo(goal, "new");
    EXPECT_TRUE(dirty_besides_held());

    // Changed to fit, it goes out with the rest.
    c.exec("UPDATE progress_entry SET raw_text = 'short now', updated_at = '2999-01-01T00:00:00Z' "
           "WHERE id = " + std::to_string(big));
    auto fixed = sync_run(c.app());
    ASSERT_TRUE(fixed) << fixed.error().code << " " << fixed.error().message;
    EXPECT_EQ(fixed->pushed, 2);
    EXPECT_EQ(c.count("progress_entry WHERE dirty = 1"), 0);
    EXPECT_TRUE(c.ctx.refused.empty());
}

// Other push failures end the run at the failing chunk, as before: its rows are sent again.
TEST(SyncStuck, OtherPushErrorsStillEndTheRun) {
    FakeSyncServer server;
    SyncClient c(server.url());
    login(c);
    c.add_goal("g");
    server.fault(test::SyncFault::envelope("/sync/push", 400, "BAD_REQUEST", "nope"));
    auto r = sync_run(c.app());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "BAD_REQUEST");
    EXPECT_EQ(c.count("goal WHERE dirty = 1"), 1);
    EXPECT_TRUE(c.ctx.refused.empty());
    ASSERT_TRUE(sync_run(c.app()));
    EXPECT_EQ(c.count("goal WHERE dirty = 1"), 0);
}

// A parked record is read as text whatever storage class holds it: a readable one is applied
// when its goal arrives, an unreadable one is dropped, and the merge goes through.
TEST(SyncStuck, ParkedRecordsAreReadAsTextWhateverTheyAreStoredAs) {
    const std::string parked =
        R"({"id":"p-%","kind":"progress","payload":{"goal":"g1","raw_text":"parked %"},)"
        R"("updated_at":"2024-05-01T02:00:00Z","deleted":false})";
    const auto of = [&](const std::string& n) {
        std::string s = parked;
        for (auto at = s.find('%'); at != std::string::npos; at = s.find('%')) s.replace(at, 1, n);
        return "'" + s + "'";
    };
    const struct {
        const char* id;
        std::string value;  // SQL
        bool applied;
    } cases[] = {
        {"p-text", of("text"), true},
        {"p-blob", "CAST(" + of("blob") + " AS BLOB)", true},
        {"p-int", "42", false},
        {"p-real", "4.5", false},
        {"p-bad-utf8", "x'7bff'", false},
    };
    SyncClient c;
    for (const auto& k : cases)
        c.exec(std::string("INSERT INTO sync_orphan (sync_id, kind, record, created_at, waits_for) "
                           "VALUES ('") + k.id + "', 'progress', " + k.value + ", '" + kTime + "', 'g1')");
    c.exec("INSERT INTO sync_orphan (sync_id, kind, record, created_at, waits_for) "
           "VALUES (CAST('p-blob-id' AS BLOB), 'progress', " + of("blob-id") + ", '" + kTime + "', 'g1')");

    const MergeCounts counts = c.merge({RemoteRecord{"g1", "goal", WireJson{{"title", "G"}}, kTime, false}});
    EXPECT_EQ(counts.inserted, 4u);
    for (const auto& k : cases)
        if (k.applied)
            EXPECT_EQ(c.count(std::string("progress_entry WHERE sync_id = '") + k.id + "'"), 1) << k.id;
    EXPECT_EQ(c.count("progress_entry WHERE sync_id = 'p-blob-id'"), 1);
    EXPECT_EQ(c.count("sync_orphan"), 0);
}

}  // namespace
}  // namespace fennimar
