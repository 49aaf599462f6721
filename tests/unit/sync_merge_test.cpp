// The merge of pulled pages on a real database: newest change wins, orphans wait for their
// goal across pages, a page is applied whole or not at all, and what a server sends cannot
// hide a goal from the lists or win every later comparison.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/goal_repo.h"
#include "support/sync_client.h"
#include "sync/merge.h"

namespace fennimar {
namespace {

using test::SyncClient;

// The time comes before the payload here, the reverse of RemoteRecord, so that deleted can be left
// out for an ordinary change. A deletion is written as std::nullopt with deleted true;
// std::nullopt with deleted left false makes a record that brings neither content nor a deletion.
RemoteRecord rec(std::string id, std::string kind, std::string updated,
                 std::optional<WireJson> payload, bool deleted = false) {
    return RemoteRecord{std::move(id), std::move(kind), std::move(payload), std::move(updated),
                        deleted};
}

// The parent member is written even when there is none, as null, so a newer payload built without
// a parent lifts a sub-goal back to the top. The case "a move within one page" depends on this to
// take b out from under d.
WireJson goal_payload(std::string title, std::optional<std::string> parent = {}) {
    return WireJson{{"title", std::move(title)},
                    {"status", "active"},
                    {"parent", parent ? WireJson(*parent) : WireJson(nullptr)}};
}

// The goal is named by its sync id, not by a row id, so the text may name a goal the database does
// not hold yet; that is how the tests below produce records that have to wait.
WireJson todo_payload(std::string goal, std::string text) {
    return WireJson{{"goal", std::move(goal)}, {"text", std::move(text)}, {"status", "open"}};
}

// An offset is subtracted to reach UTC: 10:00 at +08:00 becomes 02:00Z, and 01:00 at -02:30
// becomes 03:30Z. Fractions are cut, not rounded, so .9 stays in the same second. A text that
// cannot be converted comes back unchanged: a day that does not exist, a time without a zone, or
// an instant that its offset would move before year 0000.
TEST(SyncMerge, TimesAreNormalisedToUtcTimeText) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"2024-05-01T10:00:00.123+08:00", "2024-05-01T02:00:00Z"},
        {"2024-05-01T02:00:00Z", "2024-05-01T02:00:00Z"},
        {"2024-05-01T02:00:00.9z", "2024-05-01T02:00:00Z"},
        {"2024-01-01T01:00:00-02:30", "2024-01-01T03:30:00Z"},
        {"0000-01-01T00:00:00+01:00", "0000-01-01T00:00:00+01:00"},
        {"yesterday", "yesterday"},
        {"2024-02-30T00:00:00Z", "2024-02-30T00:00:00Z"},
        {"2024-05-01T02:00:00", "2024-05-01T02:00:00"},
    };
    for (const auto& k : cases) EXPECT_EQ(sync_time_normalize(k.in), k.out) << k.in;
}

TEST(SyncMerge, NewerWinsLocalWinsATieDirtyIsNotConsulted) {
    SyncClient c;
    const auto id = c.add_goal("local");
    const std::string sid = c.text("SELECT sync_id FROM goal");
    c.exec("UPDATE goal SET updated_at = '2024-05-01T02:00:00Z'");
    // The cases share one row and run in order. A record that loses leaves updated_at at 02:00:00Z
    // for the next case, while the winning one moves it to 02:00:01Z, so the winner has to stay
    // last.
    struct Case {
        const char* updated;
        bool wins;
    } cases[] = {
        {"2024-05-01T10:00:00.500+08:00", false},  // the same instant: a tie
        {"2024-05-01T01:59:59Z", false},
        {"2024-05-01T02:00:01Z", true},
    };
    for (const auto& k : cases) {
        // Title and dirty are put back before each case, but not updated_at. With dirty set every
        // time, the outcome can depend on nothing but the times.
        c.exec("UPDATE goal SET title = 'local', dirty = 1");
        const auto counts = c.merge({rec(sid, "goal", k.updated, goal_payload("remote"))});
        EXPECT_EQ(counts.updated, k.wins ? 1u : 0u) << k.updated;
        EXPECT_EQ(c.text("SELECT title FROM goal"), k.wins ? "remote" : "local") << k.updated;
        // A remote change that wins clears the flag, since the row now holds the server's content.
        // One that loses leaves it set, so the local edit still counts as unsent.
        EXPECT_EQ(c.text("SELECT dirty FROM goal"), k.wins ? "0" : "1") << k.updated;
    }
    EXPECT_EQ(c.text("SELECT updated_at FROM goal"), "2024-05-01T02:00:01Z");
    // A newer deletion sets both times; a newer payload brings the row back.
    c.merge({rec(sid, "goal", "2024-06-01T00:00:00Z", std::nullopt, true)});
    // In SQLite, joining with NULL gives NULL, so this comparison also fails if deleted_at was
    // left unset.
    EXPECT_EQ(c.text("SELECT deleted_at || '|' || updated_at FROM goal"),
              "2024-06-01T00:00:00Z|2024-06-01T00:00:00Z");
    c.merge({rec(sid, "goal", "2024-07-01T00:00:00Z", goal_payload("back"))});
    EXPECT_EQ(c.count("goal WHERE deleted_at IS NULL AND title = 'back'"), 1);
    (void)id;
}

// Of the four records one is stored. An array as payload has no members to read, so g1 is inserted
// with defaults throughout. An unknown kind, a goal without payload that is not a deletion, and
// the deletion of a goal the database does not hold add no row and are not counted.
TEST(SyncMerge, MissingMembersTakeTheirDefaults) {
    SyncClient c;
    const auto counts =
        c.merge({rec("g1", "goal", "2024-05-01T02:00:00Z", WireJson::array()),
                  rec("u1", "unknown", "2024-05-01T02:00:00Z", WireJson::object()),
                  rec("g2", "goal", "2024-05-01T02:00:00Z", std::nullopt),
                  rec("g3", "goal", "2024-05-01T02:00:00Z", std::nullopt, true)});
    EXPECT_EQ(counts.inserted, 1u);
    // The expected text is the columns run together: the placeholder title, status active, summary
    // status none, the record's own change time for both last activity and creation, and dirty 0,
    // because a pulled row has nothing to push.
    EXPECT_EQ(c.text("SELECT title || status || ai_summary_status || last_activity_at || "
                     "created_at || dirty FROM goal"),
              "(未命名)activenone2024-05-01T02:00:00Z2024-05-01T02:00:00Z0");
}

// The order within a page must not matter: the to-do is held back until the goal of the same page
// is in, so it is neither counted as an orphan nor left in sync_orphan.
TEST(SyncMerge, ATodoBeforeItsGoalInOnePageIsNotParked) {
    SyncClient c;
    const auto counts = c.merge({rec("t1", "todo", "2024-05-01T02:00:00Z", todo_payload("g1", "x")),
                                  rec("g1", "goal", "2024-05-01T02:00:00Z", goal_payload("g"))});
    EXPECT_EQ(counts.inserted, 2u);
    EXPECT_EQ(counts.orphaned, 0u);
    EXPECT_EQ(c.count("sync_orphan"), 0);
}

TEST(SyncMerge, OrphansWaitAcrossPagesAndDeletionsDropThem) {
    SyncClient c;
    auto first = c.merge({rec("t1", "todo", "2024-05-01T02:00:00Z", todo_payload("g1", "one")),
                           rec("t2", "todo", "2024-05-01T02:00:00Z", todo_payload("g1", "two")),
                           rec("p1", "progress", "2024-05-01T02:00:00Z",
                               WireJson{{"raw_text", "no goal member"}})});
    // p1 is parked as well although it names no goal. No arriving goal can match it, so it is the
    // one row left in sync_orphan at the end.
    EXPECT_EQ(first.orphaned, 3u);
    EXPECT_EQ(first.pulled(), 0u);
    // A deletion of a parked record drops it: it must not come back with its goal.
    auto second = c.merge({rec("t2", "todo", "2024-05-02T00:00:00Z", std::nullopt, true)});
    EXPECT_EQ(second.pulled(), 0u);
    EXPECT_EQ(c.count("sync_orphan"), 2);
    auto third = c.merge({rec("g1", "goal", "2024-05-01T02:00:00Z", goal_payload("g"))});
    EXPECT_EQ(third.inserted, 2u);  // the goal and t1
    // The count covers records parked by this page. p1 is still waiting from the first page and is
    // not counted again.
    EXPECT_EQ(third.orphaned, 0u);
    EXPECT_EQ(c.count("todo"), 1);
    EXPECT_EQ(c.text("SELECT text FROM todo"), "one");
    EXPECT_EQ(c.text("SELECT sync_id FROM sync_orphan"), "p1");
}

// Unlike a to-do, a sub-goal is stored at once without its parent, and its record waits in
// sync_orphan just for the link. When the parent arrives, parent_id is filled in and the waiting
// row goes away.
TEST(SyncMerge, ASubGoalGetsItsParentWhenTheParentArrivesLater) {
    SyncClient c;
    c.merge({rec("child", "goal", "2024-05-01T02:00:00Z", goal_payload("c", "parent"))});
    // A NULL column reads as empty text here, so this says the child exists without a parent.
    EXPECT_EQ(c.text("SELECT parent_id FROM goal WHERE sync_id = 'child'"), "");
    c.merge({rec("parent", "goal", "2024-05-01T02:00:00Z", goal_payload("p"))});
    EXPECT_EQ(c.text("SELECT parent_id FROM goal WHERE sync_id = 'child'"),
              c.text("SELECT id FROM goal WHERE sync_id = 'parent'"));
    EXPECT_EQ(c.count("sync_orphan"), 0);
}

TEST(SyncMerge, ASubGoalBeforeItsParentInOnePageIsLinked) {
    SyncClient c;
    c.merge({rec("child", "goal", "2024-05-01T02:00:00Z", goal_payload("c", "parent")),
              rec("parent", "goal", "2024-05-01T02:00:00Z", goal_payload("p"))});
    EXPECT_EQ(c.text("SELECT parent_id FROM goal WHERE sync_id = 'child'"),
              c.text("SELECT id FROM goal WHERE sync_id = 'parent'"));
}

// A refused record does not fail its page: g1 and t2 still go in, which gives the two inserts. The
// match is exact, so ACTIVE is not active. The goal of t1 is in the same page, so its absence
// comes from the status closed and not from a missing goal.
TEST(SyncMerge, InvalidEnumerationTextsAreRefusedAloneNotCounted) {
    SyncClient c;
    auto bad = goal_payload("bad");
    bad["status"] = "ACTIVE";
    auto bad_todo = todo_payload("g1", "x");
    bad_todo["status"] = "closed";
    const auto counts = c.merge({rec("g0", "goal", "2024-05-01T02:00:00Z", bad),
                                  rec("g1", "goal", "2024-05-01T02:00:00Z", goal_payload("good")),
                                  rec("t1", "todo", "2024-05-01T02:00:00Z", bad_todo),
                                  rec("t2", "todo", "2024-05-01T02:00:00Z", todo_payload("g1", "y"))});
    EXPECT_EQ(counts.inserted, 2u);
    EXPECT_EQ(c.count("goal"), 1);
    EXPECT_EQ(c.text("SELECT text FROM todo"), "y");
}

TEST(SyncMerge, APageIsAllOrNothing) {
    SyncClient c;
    // RAISE(ABORT) undoes the failing statement but leaves the transaction open, so the rows
    // written before t2 disappear only if the merge itself rolls back.
    c.exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON todo WHEN NEW.text = 'boom' "
           "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    auto g = c.tdb.lock();
    // The page is applied directly so that the error can be looked at. Besides the failing to-do
    // it holds a goal, a good to-do and one to be parked, so the rollback has to cover all three
    // tables.
    auto r = sync_remote_apply(
        g.conn(), {rec("g1", "goal", "2024-05-01T02:00:00Z", goal_payload("g")),
                   rec("t0", "todo", "2024-05-01T02:00:00Z", todo_payload("missing", "park")),
                   rec("t1", "todo", "2024-05-01T02:00:00Z", todo_payload("g1", "ok")),
                   rec("t2", "todo", "2024-05-01T02:00:00Z", todo_payload("g1", "boom"))});
    ASSERT_FALSE(r);
    EXPECT_FALSE(g.conn().in_transaction());
    auto st = g.conn().prepare(
        "SELECT (SELECT COUNT(*) FROM goal) + (SELECT COUNT(*) FROM todo) + "
        "(SELECT COUNT(*) FROM sync_orphan)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->step());
    // Counts cannot be negative, so a sum of zero means each of the three tables is empty.
    EXPECT_EQ(*st->column_i64(0), 0);
}

// The second time, g1 and t1 meet rows with the same change time, and a tie leaves the local row
// alone. t9 is parked again and counted again, but it takes the place of its earlier row instead
// of adding a second one.
TEST(SyncMerge, ReapplyingAPageChangesNothing) {
    SyncClient c;
    const std::vector<RemoteRecord> page{
        rec("g1", "goal", "2024-05-01T02:00:00Z", goal_payload("g")),
        rec("t1", "todo", "2024-05-01T02:00:00Z", todo_payload("g1", "x")),
        rec("t9", "todo", "2024-05-01T02:00:00Z", todo_payload("nope", "x"))};
    c.merge(page);
    const auto again = c.merge(page);
    EXPECT_EQ(again.pulled(), 0u);
    EXPECT_EQ(again.orphaned, 1u);
    EXPECT_EQ(c.count("sync_orphan"), 1);
}


// Every live goal as the goal lists show it: top-level goals and, under them, their sub-goals,
// by sync id; and whether the count of top-level goals agrees with the list.
struct Shown {
    std::set<std::string> tops;
    std::map<std::string, std::string> parent_of;  // sub-goal -> parent
    bool counted = false;
};

// Sub-goals are read only under the goals in the top list, as a user would reach them. A goal at a
// third level, in a cycle or under a deleted parent therefore turns up in neither tops nor
// parent_of, which is what the caller checks for. Row ids are collected under the lock and turned
// into sync ids after that block has released it.
Shown shown_goals(SyncClient& c) {
    std::vector<std::int64_t> tops;
    std::vector<std::pair<std::int64_t, std::int64_t>> subs;  // sub-goal, parent
    Shown out;
    {
        auto g = c.tdb.lock();
        const auto listed = goal_repo_list_top(g.conn(), std::nullopt).value();
        for (const auto& top : listed) {
            tops.push_back(top.goal.id);
            const auto under = goal_repo_list_subgoals(g.conn(), top.goal.id).value();
            for (const auto& sub : under) subs.emplace_back(sub.goal.id, top.goal.id);
        }
        out.counted =
            goal_repo_counts(g.conn()).value().all == static_cast<std::int64_t>(tops.size());
    }
    auto sid = [&](std::int64_t id) {
        return c.text("SELECT sync_id FROM goal WHERE id = " + std::to_string(id));
    };
    for (const auto id : tops) out.tops.insert(sid(id));
    for (const auto& [sub, parent] : subs) out.parent_of[sid(sub)] = sid(parent);
    return out;
}

// When a parent link would hide a goal, the link is given up and the goal stays on top. That
// covers a link to itself, to a deleted or unknown goal, and one that would make a third level.
// Which link survives depends on order: with c, b, a in the page, b goes under c and a stays on
// top; with a, b, c, a goes under b, and b, now having a child, stays on top beside c.
TEST(SyncMerge, ServerParentLinksNeverHideALiveGoal) {
    constexpr const char* t1 = "2024-05-01T02:00:00Z";
    constexpr const char* t2 = "2024-05-02T02:00:00Z";
    constexpr const char* t3 = "2024-05-03T02:00:00Z";
    struct Case {
        const char* what;
        // Pages are merged one after another, and the order of records inside a page is part of
        // the case. A record that changes a goal from an earlier page needs a later time, t2 or
        // t3, or it would lose the tie.
        std::vector<std::vector<RemoteRecord>> pages;
        std::set<std::string> tops;
        std::map<std::string, std::string> parent_of;
    } cases[] = {
        {"self-parent", {{rec("a", "goal", t1, goal_payload("a", "a"))}}, {"a"}, {}},
        {"two-goal cycle",
         {{rec("a", "goal", t1, goal_payload("a", "b")), rec("b", "goal", t1, goal_payload("b", "a"))}},
         {"b"},
         {{"a", "b"}}},
        {"third level, parent first",
         {{rec("c", "goal", t1, goal_payload("c")), rec("b", "goal", t1, goal_payload("b", "c")),
           rec("a", "goal", t1, goal_payload("a", "b"))}},
         {"c", "a"},
         {{"b", "c"}}},
        {"third level, child first",
         {{rec("a", "goal", t1, goal_payload("a", "b")), rec("b", "goal", t1, goal_payload("b", "c")),
           rec("c", "goal", t1, goal_payload("c"))}},
         {"c", "b"},
         {{"a", "b"}}},
        {"third level across pages",
         {{rec("c", "goal", t1, goal_payload("c")), rec("b", "goal", t1, goal_payload("b", "c"))},
          {rec("a", "goal", t1, goal_payload("a", "b"))}},
         {"c", "a"},
         {{"b", "c"}}},
        {"live child of a parent deleted later",
         {{rec("p", "goal", t1, goal_payload("p")), rec("k", "goal", t1, goal_payload("k", "p"))},
          {rec("p", "goal", t2, std::nullopt, true)}},
         {"k"},
         {}},
        {"live child arriving under a deleted parent",
         {{rec("p", "goal", t1, goal_payload("p"))},
          {rec("p", "goal", t2, std::nullopt, true)},
          {rec("k", "goal", t1, goal_payload("k", "p"))}},
         {"k"},
         {}},
        {"child brought back under a deleted parent",
         {{rec("p", "goal", t1, goal_payload("p")), rec("k", "goal", t1, goal_payload("k", "p"))},
          {rec("k", "goal", t2, std::nullopt, true), rec("p", "goal", t2, std::nullopt, true)},
          {rec("k", "goal", t3, goal_payload("k", "p"))}},
         {"k"},
         {}},
        {"unknown parent", {{rec("k", "goal", t1, goal_payload("k", "nobody"))}}, {"k"}, {}},
        {"a parent that becomes a sub-goal of its own child",
         {{rec("p", "goal", t1, goal_payload("p")), rec("k", "goal", t1, goal_payload("k", "p"))},
          {rec("p", "goal", t2, goal_payload("p", "k"))}},
         {"p"},
         {{"k", "p"}}},
        // A page that lifts b to the top and puts a under it in one go, in either order.
        {"a move within one page",
         {{rec("d", "goal", t1, goal_payload("d")), rec("b", "goal", t1, goal_payload("b", "d"))},
          {rec("a", "goal", t2, goal_payload("a", "b")), rec("b", "goal", t2, goal_payload("b"))}},
         {"d", "b"},
         {{"a", "b"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new database for each case, because the cases reuse the same short sync ids.
        SyncClient c;
        for (const auto& page : k.pages) c.merge(page);
        const Shown shown = shown_goals(c);
        EXPECT_EQ(shown.tops, k.tops);
        EXPECT_EQ(shown.parent_of, k.parent_of);
        EXPECT_TRUE(shown.counted);
        // The lists together must hold as many goals as are live. One missing from both makes the
        // sum too small, and one shown both on top and under a parent makes it too large.
        EXPECT_EQ(static_cast<std::int64_t>(shown.tops.size() + shown.parent_of.size()),
                  c.count("goal WHERE deleted_at IS NULL"))
            << "every live goal is in a list";
    }
}

// Change times are compared to decide who wins, so a stored text such as zzzz, which sorts after
// any date, would block later changes to that row. Such a record is refused whole, whether it
// would update, insert, park or delete.
TEST(SyncMerge, AChangeTimeThatIsNoTimeIsARefusedRecord) {
    const char* bad[] = {"zzzz",
                         "99999-01-01T00:00:00Z",
                         "",
                         "2024-02-30T00:00:00Z",
                         "2024-05-01T02:00:00",
                         "2024-05-01T25:00:00Z",
                         "0000-01-01T00:00:00+01:00",
                         "2024-05-01T02:00:00Z ",
                         "2024-05-01T02:00:00Zzzzz"};
    for (const char* ts : bad) {
        SCOPED_TRACE(ts);
        SyncClient c;
        c.merge({rec("g1", "goal", "2024-05-01T02:00:00Z", goal_payload("kept"))});
        // One record for each way in: an update of an existing goal, a new goal, a to-do with a
        // known goal, a to-do that would otherwise be parked, and a progress entry. The zero
        // orphans show that the time is checked before parking too.
        const auto counts = c.merge(
            {rec("g1", "goal", ts, goal_payload("overwritten")),
             rec("g2", "goal", ts, goal_payload("new")),
             rec("t1", "todo", ts, todo_payload("g1", "todo")),
             rec("t2", "todo", ts, todo_payload("unknown", "parked")),
             rec("p1", "progress", ts, WireJson{{"goal", "g1"}, {"raw_text", "note"}})});
        EXPECT_EQ(counts.pulled(), 0u);
        EXPECT_EQ(counts.orphaned, 0u);
        EXPECT_EQ(c.text("SELECT group_concat(title) FROM goal"), "kept");
        EXPECT_EQ(c.count("todo") + c.count("progress_entry") + c.count("sync_orphan"), 0);
        c.merge({rec("g1", "goal", ts, std::nullopt, true)});
        EXPECT_EQ(c.count("goal WHERE deleted_at IS NULL"), 1);
        // Nothing was stored from it, so a later honest change still wins.
        EXPECT_EQ(c.merge({rec("g1", "goal", "2024-05-01T02:00:01Z", goal_payload("later"))}).updated,
                  1u);
        EXPECT_EQ(c.text("SELECT title FROM goal"), "later");
    }
}

TEST(SyncMerge, ADeepPayloadIsParkedAndReadBackWithoutRecursingWithoutLimit) {
    SyncClient c;
    WireJson payload = todo_payload("later", "deep");
    WireJson* at = &payload["extra"];
    // Each pass puts an empty object inside the last one and moves the pointer to it, so extra
    // ends up 60 objects deep. The to-do has no use for that member; it is there to make the
    // parked text deep while staying readable.
    for (int i = 0; i < 60; ++i) at = &((*at)["x"] = WireJson::object());
    EXPECT_EQ(c.merge({rec("t1", "todo", "2024-05-01T02:00:00Z", payload)}).orphaned, 1u);
    c.merge({rec("later", "goal", "2024-05-01T02:00:00Z", goal_payload("g"))});
    // The to-do was parked as text and is read back from it when its goal arrives, so finding it
    // here shows that this depth survives the round trip.
    EXPECT_EQ(c.text("SELECT text FROM todo"), "deep");
    // A parked text nested past the limit (written by hand, as no page can bring one) is
    // unreadable and dropped when the goal it waits for arrives.
    c.exec("INSERT INTO sync_orphan (sync_id, kind, record, created_at, waits_for) VALUES ('t9', "
           "'todo', '{\"id\":\"t9\",\"kind\":\"todo\",\"updated_at\":\"2024-05-01T02:00:00Z\","
           "\"payload\":" +
           std::string(100'000, '[') + std::string(100'000, ']') +
           "}', '2024-05-01T02:00:00Z', 'other')");
    c.merge({rec("other", "goal", "2024-05-01T02:00:00Z", goal_payload("o"))});
    EXPECT_EQ(c.count("sync_orphan"), 0);
}

}  // namespace
}  // namespace fennimar
