// The push side of the sync repository on a real database: collection order and payloads,
// the marks after a push, the dirty test and the pull cursor.

#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/sync_client.h"
#include "support/test_db.h"
#include "sync/dirty_rows.h"

namespace fennimar {
namespace {

using test::SyncClient;

// The lock is held for this one call and is free again on return. A failed collection is recorded
// as a test failure and gives an empty list, since ASSERT cannot be used in a function that
// returns a value; callers check the size before they index.
std::vector<PushRecord> collect(SyncClient& c) {
    auto g = c.tdb.lock();
    auto r = sync_dirty_collect(g.conn());
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    return r ? *r : std::vector<PushRecord>{};
}

TEST(SyncRepo, ParentsAreCollectedBeforeSubGoalsThenEntriesThenTodos) {
    SyncClient c;
    // The sub-goal gets the smaller id: order must not follow ids alone.
    const auto child = c.add_goal("子");
    const auto parent = c.add_goal("父");
    c.exec("UPDATE goal SET parent_id = " + std::to_string(parent) + " WHERE id = " +
           std::to_string(child));
    c.add_todo(child, "t");
    // The entry is added after the to-do but is expected before it, so the order of insertion does
    // not decide either.
    c.add_progress(parent, "p");
    const auto records = collect(c);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].row_id, parent);
    EXPECT_EQ(records[1].row_id, child);
    // Links between records are sync ids, not row ids: the child names its parent by the id of the
    // parent's own record.
    EXPECT_EQ((*records[1].payload)["parent"], records[0].id);
    // A goal without a parent sends the member as null.
    EXPECT_EQ((*records[0].payload)["parent"], nullptr);
    EXPECT_EQ(records[2].kind, "progress");
    EXPECT_EQ((*records[2].payload)["goal"], records[0].id);
    EXPECT_EQ(records[3].kind, "todo");
    EXPECT_EQ((*records[3].payload)["done_at"], nullptr);
}

TEST(SyncRepo, DeletedRowsGoWithoutPayloadAnEmptyDeletionTextCounts) {
    SyncClient c;
    const auto g = c.add_goal("g");
    // The empty text is not NULL, and that alone makes the row a deleted one.
    c.exec("UPDATE goal SET deleted_at = '' WHERE id = " + std::to_string(g));
    const auto records = collect(c);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].deleted);
    EXPECT_FALSE(records[0].payload);
    // The serialized record must lack the member altogether; "payload":null would fail here.
    EXPECT_EQ(wire_dump(push_record_serialize(records[0])).find("payload"), std::string::npos);
}

TEST(SyncRepo, RowsWithoutSyncIdGetOneInsteadOfFailingEverySync) {
    SyncClient c;
    const auto g = c.add_goal("g");
    c.add_todo(g, "t");
    c.exec("UPDATE goal SET sync_id = NULL; UPDATE todo SET sync_id = NULL");
    const auto records = collect(c);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(test::is_sync_id(records[0].id));
    // The to-do must refer to the id that its goal was given during this same collection.
    EXPECT_EQ((*records[1].payload)["goal"], records[0].id);
    // The new id is also stored, so a later collection sends the goal under the same one.
    EXPECT_EQ(c.text("SELECT sync_id FROM goal"), records[0].id);
}

TEST(SyncRepo, MarkingClearsOnlyRowsStillAsPushed) {
    SyncClient c;
    const auto g = c.add_goal("g");
    const auto t1 = c.add_todo(g, "one");
    const auto t2 = c.add_todo(g, "two");
    const auto t3 = c.add_todo(g, "three");
    // This list is the state as pushed. The edits below come after it, so marking has to compare
    // each row with its record.
    auto records = collect(c);
    ASSERT_EQ(records.size(), 4u);
    // Edited while on the wire: a new second; edited within the same second: same time text.
    c.exec("UPDATE todo SET text = 'one!', updated_at = '2999-01-01T00:00:00Z' WHERE id = " +
           std::to_string(t1));
    // updated_at is left alone here, so a comparison of times by itself would take this row for
    // unchanged and lose the edit.
    c.exec("UPDATE todo SET text = 'two!' WHERE id = " + std::to_string(t2));
    // A record of an unknown kind must neither fail the marking nor keep the other rows from being
    // marked.
    records.push_back(PushRecord{"x", "unknown", std::nullopt, "t", false, t3});
    {
        // The guard ends with this block, before collect takes the lock again.
        auto guard = c.tdb.lock();
        ASSERT_TRUE(sync_rows_mark_clean(guard.conn(), records));
        ASSERT_TRUE(sync_rows_mark_clean(guard.conn(), {}));
    }
    EXPECT_EQ(c.text("SELECT dirty FROM goal"), "0");
    EXPECT_EQ(c.text("SELECT dirty FROM todo WHERE id = " + std::to_string(t1)), "1");
    EXPECT_EQ(c.text("SELECT dirty FROM todo WHERE id = " + std::to_string(t2)), "1");
    EXPECT_EQ(c.text("SELECT dirty FROM todo WHERE id = " + std::to_string(t3)), "0");
    const auto again = collect(c);
    // The goal and the third to-do are clean, which leaves the two edited ones; the second carries
    // its new text.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ((*again[1].payload)["text"], "two!");
}

TEST(SyncRepo, DirtyTestCountsOnlyRowsTheCollectionCanSend) {
    SyncClient c;
    // The lock is taken anew for each call, so it is free while statements run in between.
    auto dirty = [&] {
        auto g = c.tdb.lock();
        return *sync_dirty_any(g.conn());
    };
    EXPECT_FALSE(dirty());
    const auto g = c.add_goal("g");
    EXPECT_TRUE(dirty());
    c.add_todo(g, "t");
    // With the goal clean, the to-do alone must make the test true.
    c.exec("UPDATE goal SET dirty = 0");
    EXPECT_TRUE(dirty());
    // A to-do whose goal row is gone can never be sent.
    c.exec("PRAGMA foreign_keys = OFF; UPDATE todo SET goal_id = 999; PRAGMA foreign_keys = ON");
    EXPECT_TRUE(collect(c).empty());
    // The row still has its dirty mark, but the test must agree with the collection; otherwise it
    // would report waiting work that no sync can send.
    EXPECT_FALSE(dirty());
}

TEST(SyncRepo, CursorReadsSignedDecimalsOnly) {
    SyncClient c;
    // One sign followed by digits is read; text with blanks, letters or a second sign counts as 0.
    // The largest 64-bit value is kept, and one more than it gives 0 instead of wrapping round.
    struct Case {
        const char* stored;
        std::int64_t expected;
    } cases[] = {{"+7", 7},  {"-3", -3}, {"", 0},  {"12ab", 0}, {" 5", 0},
                 {"+", 0},   {"-", 0},   {"+-3", 0}, {"9223372036854775808", 0},
                 {"9223372036854775807", INT64_MAX}};
    auto g = c.tdb.lock();
    // Nothing is stored yet, and that also reads as 0.
    EXPECT_EQ(*sync_cursor_get(g.conn()), 0);
    for (const auto& k : cases) {
        ASSERT_TRUE(config_write(g.conn(), "sync_last_server_seq", k.stored));
        EXPECT_EQ(*sync_cursor_get(g.conn()), k.expected) << k.stored;
    }
    ASSERT_TRUE(sync_cursor_set(g.conn(), 42));
    // The first star opens the result, the second the optional value within it.
    EXPECT_EQ(**config_get(g.conn(), "sync_last_server_seq"), "42");
}

}  // namespace
}  // namespace fennimar
