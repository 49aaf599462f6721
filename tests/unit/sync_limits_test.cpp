// Records at the largest size the program writes travel both ways in one run, pushes are cut by
// bytes as well as by count, and a merge retries only the parked records whose goal its page
// brings, whatever else waits.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "db/text_limits.h"
#include "fakes/fake_sync_server.h"
#include "support/hostile_server.h"
#include "support/sync_client.h"
#include "sync/api.h"
#include "sync/dirty_rows.h"
#include "sync/merge.h"
#include "sync/run.h"
#include "sync/wire_records.h"

namespace fennimar {
namespace {

using test::FakeSyncServer;
using test::PeakResidentGrowth;
using test::SyncClient;

constexpr const char* kPhone = "13900000000";
constexpr std::size_t kMiB = 1024 * 1024;

void login(SyncClient& c) {
    auto r = api_login_sms(c.app(), kPhone, FakeSyncServer::kSmsCode);
    ASSERT_TRUE(r) << r.error().message;
}

// SQL for a text of n characters that JSON writes as six bytes each, the longest they can be.
std::string worst(std::size_t n) {
    return "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', char(1))";
}

// Every text of a goal, a progress entry and a to-do at its limit, with the longest
// enumeration and time texts: each record's JSON stays within the per-record room that the
// pull cap gives, so a full page of them is read.
TEST(SyncLimits, TheLargestRecordOfEachKindFitsThePageCap) {
    SyncClient c;
    const auto goal = c.add_goal("g");
    const auto parent = c.add_goal("p");
    c.add_progress(goal, "n");
    c.add_todo(goal, "t");
    const std::string t = "'2024-05-01T02:00:00Z'";
    c.exec("UPDATE goal SET title = " + worst(kGoalTitleMaxChars) + ", description = " +
           worst(kGoalDescriptionMaxChars) + ", ai_summary = " + worst(kSummaryMaxChars) +
           ", status = 'completed', due_date = " + t + ", paused_at = " + t +
           ", completed_at = " + t + ", archived_at = " + t + ", ai_summary_generated_at = " + t +
           ", ai_summary_status = 'pending', parent_id = " + std::to_string(parent) +
           " WHERE id = " + std::to_string(goal));
    c.exec("UPDATE progress_entry SET raw_text = " + worst(kNoteMaxChars) +
           ", summary = " + worst(kSummaryMaxChars) +
           ", source = 'quick_capture', summary_status = 'pending', "
           "summary_generated_at = " +
           t);
    c.exec("UPDATE todo SET text = " + worst(kTodoTextMaxChars) +
           ", status = 'done', done_at = " + t);
    std::vector<PushRecord> records;
    {
        auto g = c.tdb.lock();
        records = sync_dirty_collect(g.conn()).value();
    }
    ASSERT_EQ(records.size(), 4u);
    std::size_t largest = 0;
    for (const PushRecord& r : records) {
        const std::size_t pushed = wire_dump(push_record_serialize(r)).size();
        const std::size_t parked =
            remote_record_to_str(RemoteRecord{r.id, r.kind, r.payload, r.updated_at, false}).size();
        EXPECT_LE(pushed, kSyncRecordWireMax) << r.kind;
        EXPECT_LE(parked, kSyncRecordWireMax) << r.kind;
        largest = std::max(largest, pushed);
    }
    // The note with its summary is the largest, and most of the room is its texts.
    EXPECT_GT(largest, kSyncRecordWireMax - 4096);
    EXPECT_GE(kSyncBodyCap, 64 * 1024 + kSyncPageLimit * largest);
}

TEST(SyncLimits, PushChunksEndAtTheirCountOrTheirBytes) {
    const std::size_t big = kPushChunkBytes / 3, over = kPushChunkBytes + 1;
    const struct {
        const char* name;
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> ends;
    } cases[] = {
        {"none", {}, {}},
        {"small ones by count", std::vector<std::size_t>(601, 100), {300, 600, 601}},
        {"three fill a chunk", {big, big, big, big}, {3, 4}},
        {"exactly the bytes", {kPushChunkBytes - 10, 10, 1}, {2, 3}},
        {"one over the bytes goes alone", {1, over, 1}, {1, 2, 3}},
        {"two over the bytes in a row", {over, over}, {1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(push_chunk_ends(c.sizes), c.ends) << c.name;
}

// 22 notes of the largest size, each with a summary of the largest size: the push goes out in
// chunks within the byte bound, costs a bounded multiple of the data, and the other device
// reads them in one page of one run.
TEST(SyncLimits, NotesOfTheLargestSizeGoBothWaysInOneRun) {
    FakeSyncServer server;
    SyncClient a(server.url()), b(server.url());
    login(a);
    login(b);
    const auto goal = a.add_goal("长文");
    constexpr int kNotes = 22;
    a.exec("BEGIN");
    for (int i = 0; i < kNotes; ++i) a.add_progress(goal, "n");
    a.exec("COMMIT");
    a.exec("UPDATE progress_entry SET raw_text = " + worst(kNoteMaxChars) +
           " || id, summary = " + worst(kSummaryMaxChars - 2) + ", summary_status = 'done'");
    const std::size_t data = kNotes * (kNoteMaxChars + kSummaryMaxChars);

    PeakResidentGrowth peak;
    auto pushed = sync_run(a.app());
    const std::size_t growth = peak.stop();
    ASSERT_TRUE(pushed) << pushed.error().code << " " << pushed.error().message;
    EXPECT_EQ(pushed->pushed, kNotes + 1u);
    const std::size_t bound = 4 * data + 100 * kMiB;
    std::cout << "[ memory   ] push of " << kNotes << " largest notes (" << data / 1024
              << " KiB): peak growth " << growth / kMiB << " MiB (bound " << bound / kMiB
              << " MiB)\n";
    EXPECT_LT(growth, bound);
    std::size_t pushes = 0;
    for (const auto& r : server.requests()) {
        if (r.path != "/sync/push") continue;
        ++pushes;
        EXPECT_LE(r.body.size(), kPushChunkBytes + 1024);
    }
    EXPECT_GT(pushes, 1u);

    auto pulled = sync_run(b.app());
    ASSERT_TRUE(pulled) << pulled.error().code << " " << pulled.error().message;
    EXPECT_EQ(pulled->pulled, kNotes + 1u);
    EXPECT_EQ(b.text("SELECT group_concat(length(raw_text) + length(summary)) FROM "
                     "(SELECT raw_text, summary FROM progress_entry LIMIT 1)"),
              std::to_string(kNoteMaxChars + 1 + kSummaryMaxChars - 2));
    EXPECT_EQ(b.text("SELECT group_concat(raw_text, '|') FROM (SELECT raw_text FROM progress_entry "
                     "ORDER BY raw_text)"),
              a.text("SELECT group_concat(raw_text, '|') FROM (SELECT raw_text FROM progress_entry "
                     "ORDER BY raw_text)"));
}

RemoteRecord todo_of(std::string id, std::string goal) {
    return RemoteRecord{std::move(id), "todo",
                        WireJson{{"goal", std::move(goal)}, {"text", "x"}, {"status", "open"}},
                        "2024-05-01T02:00:00Z", false};
}

RemoteRecord goal_of(std::string id, std::optional<std::string> parent = {}) {
    return RemoteRecord{
        std::move(id), "goal",
        WireJson{{"title", "g"}, {"parent", parent ? WireJson(*parent) : WireJson()}},
        "2024-05-01T02:00:00Z", false};
}

// Many records wait for goals that never come; each page applies exactly the waiting records
// whose goal it brings (more than one batch of them), and keeps the others.
TEST(SyncLimits, APageRetriesTheParkedRecordsOfItsGoalsAndKeepsTheRest) {
    SyncClient c;
    std::vector<RemoteRecord> page;
    for (int i = 0; i < 700; ++i) page.push_back(todo_of("w" + std::to_string(i), "never"));
    for (int i = 0; i < 600; ++i) page.push_back(todo_of("a" + std::to_string(i), "ga"));
    page.push_back(todo_of("b0", "gb"));
    page.push_back(goal_of("sub", "ga"));
    EXPECT_EQ(c.merge(page).orphaned, 700u + 600 + 1 + 0);
    EXPECT_EQ(c.count("sync_orphan"), 1302);  // the sub-goal waits for its parent too

    const auto brought = c.merge({goal_of("ga"), goal_of("other")});
    EXPECT_EQ(brought.inserted, 2u + 600);
    EXPECT_EQ(brought.orphaned, 0u);
    EXPECT_EQ(c.count("todo"), 600);
    EXPECT_EQ(c.text("SELECT p.sync_id FROM goal s JOIN goal p ON p.id = s.parent_id"), "ga");
    EXPECT_EQ(c.count("sync_orphan"), 701);
    EXPECT_EQ(c.count("sync_orphan WHERE waits_for = 'never'"), 700);

    EXPECT_EQ(c.merge({goal_of("gb")}).inserted, 2u);
    EXPECT_EQ(c.count("sync_orphan"), 700);
}

// A goal deleted by the server keeps its notes and to-dos as they were, so they are there again
// when a newer record brings the goal back.
TEST(SyncLimits, AGoalDeletedByTheServerKeepsItsEntriesForItsReturn) {
    SyncClient c;
    c.merge({goal_of("g"), todo_of("t", "g"),
                   RemoteRecord{"p", "progress", WireJson{{"goal", "g"}, {"raw_text", "note"}},
                                "2024-05-01T02:00:00Z", false}});
    c.merge({RemoteRecord{"g", "goal", std::nullopt, "2024-05-02T00:00:00Z", true}});
    EXPECT_EQ(c.count("goal WHERE deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(c.count("todo WHERE deleted_at IS NULL") +
                  c.count("progress_entry WHERE deleted_at IS NULL"),
              2);
    auto back = goal_of("g");
    back.updated_at = "2024-05-03T00:00:00Z";
    EXPECT_EQ(c.merge({back}).updated, 1u);
    EXPECT_EQ(c.text("SELECT count(*) FROM todo t JOIN goal g ON g.id = t.goal_id "
                     "WHERE g.deleted_at IS NULL AND t.deleted_at IS NULL"),
              "1");
    EXPECT_EQ(c.text("SELECT raw_text FROM progress_entry p JOIN goal g ON g.id = p.goal_id "
                     "WHERE g.deleted_at IS NULL AND p.deleted_at IS NULL"),
              "note");
}

}  // namespace
}  // namespace fennimar
