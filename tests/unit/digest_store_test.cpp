// The digest store over a real database file: writing, reading back, ordering, counting.

#include <gtest/gtest.h>

#include "reminders/digest_repo.h"
#include "support/reminder_rig.h"

namespace fennimar {
namespace {

using test::at;
using test::goal_row_add;

class DigestStore : public ::testing::Test {
  protected:
    Connection& conn() { return tdb_conn_; }
    std::int64_t goal(std::string title = "读书") {
        return goal_row_add(conn(), {.title = std::move(title)});
    }
    Digest insert(std::string_view when, std::vector<DigestItemDraft> items,
                  DigestTrigger trigger = DigestTrigger::Scheduled) {
        auto d = digest_repo_insert(conn(), at(when), trigger, items);
        EXPECT_TRUE(d) << (d ? "" : d.error().text);
        return d ? *d : Digest{};
    }
    std::int64_t unread() { return *digest_repo_count_unread(conn()); }

    test::TestDb tdb_;
    Connection& tdb_conn_ = tdb_.lock().conn();
};

TEST_F(DigestStore, InsertWritesOneTimeTextAndItemsInListOrder) {
    const auto g1 = goal("读书"), g2 = goal("跑步");
    const Digest d = insert("2026-03-02T01:00:00Z",
                            {{"已 20 天无进展", g2, ReminderReason::IdleTooLong},
                             {"已逾期 2 天", g1, ReminderReason::Overdue}},
                            DigestTrigger::Manual);
    EXPECT_EQ(d.generated_at, "2026-03-02T01:00:00Z");
    EXPECT_EQ(d.created_at, d.generated_at);
    EXPECT_EQ(d.trigger_type, DigestTrigger::Manual);
    EXPECT_EQ(d.status, DigestStatus::Generated);
    EXPECT_EQ(d.item_count, 2);

    auto list = digest_repo_list_recent(conn(), 50);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const auto& items = (*list)[0].items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_LT(items[0].id, items[1].id);
    EXPECT_EQ(items[0].goal_title, "跑步");
    EXPECT_EQ(items[0].reason, ReminderReason::IdleTooLong);
    EXPECT_EQ(items[0].detail, "已 20 天无进展");
    EXPECT_EQ(items[1].goal_title, "读书");
    EXPECT_EQ(items[1].created_at, "2026-03-02T01:00:00Z");
}

TEST_F(DigestStore, AFailingItemLeavesNothingOfTheCall) {
    const auto g = goal();
    // The second item names no goal: its foreign key fails the insert.
    auto r = digest_repo_insert(conn(), at("2026-03-02T01:00:00Z"), DigestTrigger::Scheduled,
                                {{"a", g, ReminderReason::IdleTooLong},
                                 {"b", 9999, ReminderReason::Overdue},
                                 {"c", g, ReminderReason::DueSoon}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::Sqlite);
    EXPECT_FALSE(conn().in_transaction());
    EXPECT_TRUE(digest_repo_list_recent(conn(), 50)->empty());
    auto items = conn().prepare("SELECT COUNT(*) FROM digest_item");
    ASSERT_TRUE(items && *items->step());
    EXPECT_EQ(*items->column_i64(0), 0);
}

TEST_F(DigestStore, RecentIsNewestFirstWithTheLargerIdFirstOnATie) {
    const auto g = goal();
    const Digest a = insert("2026-03-02T01:00:00Z", {{"x", g, ReminderReason::IdleTooLong}});
    const Digest b = insert("2026-03-09T01:00:00Z", {{"x", g, ReminderReason::IdleTooLong}});
    const Digest c = insert("2026-03-02T01:00:00Z", {{"x", g, ReminderReason::IdleTooLong}});
    auto list = digest_repo_list_recent(conn(), 50);
    ASSERT_TRUE(list);
    std::vector<std::int64_t> ids;
    for (const auto& d : *list) ids.push_back(d.digest.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{b.id, c.id, a.id}));

    auto pending = digest_repo_list_pending(conn());
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 3u);
    EXPECT_EQ(pending->back().id, b.id);
}

TEST_F(DigestStore, LimitLeavesOutTheOldestAndKeepsEveryItem) {
    const auto g = goal();
    for (int day = 1; day <= 51; ++day) {
        char when[32];
        std::snprintf(when, sizeof when, "2026-01-01T00:%02d:00Z", day);
        insert(when, {{"1", g, ReminderReason::IdleTooLong}, {"2", g, ReminderReason::Overdue}});
    }
    auto list = digest_repo_list_recent(conn(), 50);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 50u);
    EXPECT_EQ(list->back().digest.generated_at, "2026-01-01T00:02:00Z");
    for (const auto& d : *list) EXPECT_EQ(d.items.size(), 2u);
}

TEST_F(DigestStore, TitlesOfDeletedAndVanishedGoals) {
    const auto kept = goal("读书");
    const auto gone = goal("跑步");
    insert("2026-03-02T01:00:00Z", {{"a", kept, ReminderReason::IdleTooLong},
                                    {"b", gone, ReminderReason::IdleTooLong}});
    ASSERT_TRUE(conn().execute("UPDATE goal SET deleted_at = '2026-03-03T00:00:00Z' WHERE id = ?1",
                               kept));
    ASSERT_TRUE(conn().execute_batch("PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(conn().execute("DELETE FROM goal WHERE id = ?1", gone));
    ASSERT_TRUE(conn().execute_batch("PRAGMA foreign_keys = ON"));
    auto list = digest_repo_list_recent(conn(), 50);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].items[0].goal_title, "读书");
    EXPECT_EQ((*list)[0].items[1].goal_title, "(已删除目标)");
}

TEST_F(DigestStore, UnknownTriggerAndStatusTextsReadButAnUnknownReasonFailsTheList) {
    const auto g = goal();
    const Digest d = insert("2026-03-02T01:00:00Z", {{"a", g, ReminderReason::IdleTooLong}});
    ASSERT_TRUE(conn().execute_batch("PRAGMA ignore_check_constraints = ON"));
    const std::pair<const char*, DigestTrigger> triggers[] = {
        {"catchup", DigestTrigger::Catchup},
        {"scheduled", DigestTrigger::Scheduled},
        {"", DigestTrigger::Manual},
        {"Scheduled", DigestTrigger::Manual}};
    for (const auto& [text, want] : triggers) {
        ASSERT_TRUE(conn().execute("UPDATE digest SET trigger_type = ?1", text));
        EXPECT_EQ((*digest_repo_get(conn(), d.id))->trigger_type, want) << text;
    }
    ASSERT_TRUE(conn().execute("UPDATE digest SET status = 'Shown'"));
    EXPECT_EQ((*digest_repo_get(conn(), d.id))->status, DigestStatus::Generated);

    ASSERT_TRUE(conn().execute("UPDATE digest_item SET reason = 'stale'"));
    auto list = digest_repo_list_recent(conn(), 50);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, DbErrorKind::Sqlite);
    EXPECT_NE(list.error().text.find("非法 digest_item.reason: stale"), std::string::npos)
        << list.error().text;
    EXPECT_FALSE(digest_repo_get(conn(), 42).value().has_value());
}

TEST_F(DigestStore, UnreadCountsGeneratedAndShown) {
    const auto g = goal();
    const Digest a = insert("2026-03-02T01:00:00Z", {{"a", g, ReminderReason::IdleTooLong}});
    const Digest b = insert("2026-03-09T01:00:00Z", {{"a", g, ReminderReason::IdleTooLong}});
    EXPECT_EQ(unread(), 2);
    ASSERT_TRUE(digest_repo_set_status(conn(), a.id, DigestStatus::Dismissed));
    EXPECT_EQ(unread(), 1);
    ASSERT_TRUE(digest_repo_set_status(conn(), b.id, DigestStatus::Shown));
    EXPECT_EQ(unread(), 1);
    ASSERT_TRUE(digest_repo_set_status(conn(), 777, DigestStatus::Dismissed));
    ASSERT_TRUE(digest_repo_dismiss_all(conn()));
    EXPECT_EQ(unread(), 0);
    EXPECT_TRUE(digest_repo_list_pending(conn())->empty());
}

}  // namespace
}  // namespace fennimar
