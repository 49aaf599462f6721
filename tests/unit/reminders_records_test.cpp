// Digest rows, their enumeration texts and the inbox and settings answers, as the pages read them.

#include "reminders/digest_records.h"

#include <gtest/gtest.h>

#include "reminders/views.h"

namespace fennimar {
namespace {

// The comparison is on the dumped text, so member order counts: the digest's own members come
// first and items closes the object.
TEST(ReminderRecords, DigestFlattensWithItsItems) {
    // The stored count of 2 goes out as it is, although one item is passed in: item_count is not
    // worked out from the list.
    Digest d{4, "2024-03-04T01:00:00Z", DigestTrigger::Catchup, DigestStatus::Shown,
             2, "2024-03-04T01:00:00Z"};
    DigestItem item{7, 4, 1, ReminderReason::DueSoon, "3 天后到期", std::string(kDeletedGoalTitle),
                    "2024-03-04T01:00:00Z"};
    EXPECT_EQ(json_dump(to_json(DigestWithItems{d, {item}})),
              R"j({"id":4,"generated_at":"2024-03-04T01:00:00Z","trigger_type":"catchup",)j"
              R"j("status":"shown","item_count":2,"created_at":"2024-03-04T01:00:00Z","items":[)j"
              R"j({"id":7,"digest_id":4,"goal_id":1,"reason":"due_soon","detail":"3 天后到期",)j"
              R"j("goal_title":"(已删除目标)","created_at":"2024-03-04T01:00:00Z"}]})j");

    // An empty list is written as [], not left out or null. The two times differ by a second, so
    // swapping them would show.
    DigestWithItems empty{{7, "2026-01-05T01:00:00Z", DigestTrigger::Manual,
                           DigestStatus::Generated, 0, "2026-01-05T01:00:01Z"},
                          {}};
    EXPECT_EQ(
        json_dump(to_json(empty)),
        R"({"id":7,"generated_at":"2026-01-05T01:00:00Z","trigger_type":"manual","status":"generated","item_count":0,"created_at":"2026-01-05T01:00:01Z","items":[]})");
}

TEST(ReminderRecords, SettingsAnswer) {
    // The five numbers all differ, so two members written in each other's place fail here.
    EXPECT_EQ(
        json_dump(to_json(ReminderSettings{true, 1, 9, 14, 3, 30})),
        R"({"enabled":true,"weekday":1,"hour":9,"idle_days":14,"due_soon_days":3,"paused_days":30})");
}

TEST(ReminderRecords, EnumerationTextsRoundTripAndParseExactly) {
    for (auto v : {ReminderReason::IdleTooLong, ReminderReason::DueSoon, ReminderReason::Overdue,
                   ReminderReason::PausedTooLong}) {
        // Each value goes out through to_text and back, so both directions have to agree on its
        // text.
        EXPECT_EQ(reminder_reason_parse(to_text(v)), v);
    }
    EXPECT_EQ(digest_trigger_parse("catchup"), DigestTrigger::Catchup);
    EXPECT_EQ(digest_status_parse("dismissed"), DigestStatus::Dismissed);
    // A wrong capital or a trailing space gives no value, not a near match.
    EXPECT_FALSE(digest_status_parse("Shown"));
    EXPECT_FALSE(reminder_reason_parse("overdue "));
}

}  // namespace
}  // namespace fennimar
