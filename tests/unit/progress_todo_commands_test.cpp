/*
 * Runs the progress-entry and to-do commands on a test database and checks what they store, answer
 * and announce. The fixture creates a top goal and a sub-goal, then clears the recorded events so
 * that a test counts only its own. Commands write through the fixture's context; the tests read
 * back through list and get queries or raw row counts, and look at the recorded events and started
 * jobs. Tests with fixed dates set the time zone first, because a back-dated note is stored at
 * local noon.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "goals/goal_commands.h"
#include "goals/goal_queries.h"
#include "common/local_date.h"
#include "goals/progress_commands.h"
#include "goals/todo_commands.h"
#include "db/time_text.h"
#include "support/goal_fixture.h"

namespace fennimar {
namespace {

using std::nullopt;

// Zero padding gives the ten-character YYYY-MM-DD form, so 5 March 2024 becomes 2024-03-05; the
// buffer has room for that and the terminator.
std::string date_text(const CalendarDate& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
    return buf;
}

// The local date `days` away from today.
std::string local_day(int days) {
    // The shift is made in 24-hour steps on the instant and only then turned into a local date.
    // With a fixed offset such as CST-8 each step is exactly one calendar day.
    return date_text(local_date_of(time_now() + std::chrono::days(days)));
}

class EntryCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The top goal has to exist first, because its id becomes the sub-goal's parent.
        top = goal_create(f.ctx, "top", nullopt, nullopt, nullopt).value().id;
        sub = goal_create(f.ctx, "sub", nullopt, nullopt, top).value().id;
        // data_changed() counts from the recorded events, so anything the two creations announced
        // must go before a test starts.
        f.events.clear();
    }

    test::CommandFixture f;
    std::int64_t top = 0, sub = 0;
};

TEST_F(EntryCommands, BackDatedNotesAreStoredAtLocalNoon) {
    // POSIX zone texts count westward, so CST-8 lies eight hours east of UTC and local noon is
    // 04:00 UTC.
    test::ScopedTz tz("CST-8");
    const auto yesterday = local_day(-1);
    const auto e = progress_create(f.ctx, top, " 读完第一章 ", " main_window ", yesterday).value();
    EXPECT_EQ(e.raw_text, "读完第一章");
    EXPECT_EQ(e.source, ProgressSource::MainWindow);
    EXPECT_EQ(e.created_at, yesterday + "T04:00:00Z");

    // A date in the future is accepted by the same rule as one in the past.
    const auto later = local_day(31);
    EXPECT_EQ(progress_create(f.ctx, top, "x", "quick_capture", later)->created_at,
              later + "T04:00:00Z");

    // No date, a blank date and today's own date all mean "now": the entry takes the present
    // instant for both times instead of noon.
    for (const std::optional<std::string>& now_date :
         {std::optional<std::string>(), std::optional<std::string>(" "),
          std::optional<std::string>(local_day(0))}) {
        const auto today = progress_create(f.ctx, top, "x", "main_window", now_date).value();
        EXPECT_EQ(today.created_at, today.updated_at);
    }
}

TEST_F(EntryCommands, NotesBackDatedCenturiesKeepTheirDate) {
    test::ScopedTz tz("CST-8");
    // 1200 and 2500 both lie outside what a signed 64-bit count of nanoseconds from 1970 can hold,
    // roughly 1677 to 2262, so arithmetic at that resolution would wrap to another year.
    EXPECT_EQ(progress_create(f.ctx, top, "x", "main_window", "1200-07-04")->created_at,
              "1200-07-04T04:00:00Z");
    EXPECT_EQ(progress_create(f.ctx, top, "x", "main_window", "2500-07-04")->created_at,
              "2500-07-04T04:00:00Z");
    EXPECT_EQ(f.count("progress_entry"), 2);
    // Noon of the last day, twelve hours behind UTC, is already the year 10000 there.
    test::ScopedTz west("AAA12");
    EXPECT_EQ(progress_create(f.ctx, top, "x", "main_window", "9999-12-31").error(),
              "非法日期:9999-12-31");
    // One day earlier, local noon is midnight UTC at the start of 9999-12-31, which still has a
    // four-digit year.
    EXPECT_EQ(progress_create(f.ctx, top, "x", "main_window", "9999-12-30")->created_at,
              "9999-12-31T00:00:00Z");
    // Two entries from the first zone and one from the second; the refused date stored nothing.
    EXPECT_EQ(f.count("progress_entry"), 3);
}

TEST_F(EntryCommands, BackDatingIntoAClockGapIsRefused) {
    // The clock jumps from 11:30 to 12:30 on the second Sunday of March.
    test::ScopedTz tz("AAA0BBB,M3.2.0/11:30,M11.1.0/2");
    // 9 March 2025 is that second Sunday, so its local noon does not exist. The date is refused,
    // not moved to a nearby time, and the message shows it without the surrounding spaces.
    EXPECT_EQ(progress_create(f.ctx, top, "x", "main_window", " 2025-03-09 ").error(),
              "非法日期:2025-03-09");
    EXPECT_EQ(f.count("progress_entry"), 0);
    EXPECT_TRUE(f.events.recorded().empty());
    EXPECT_TRUE(f.jobs.started().empty());
    // The day before has a noon, and standard time in this zone equals UTC.
    EXPECT_EQ(progress_create(f.ctx, top, "x", "main_window", "2025-03-08")->created_at,
              "2025-03-08T12:00:00Z");
}

TEST_F(EntryCommands, WritesStartTheSummaryJobOfTheEntrysGoal) {
    const auto e = progress_create(f.ctx, sub, "note", "quick_capture", nullopt).value();
    const Goal parent = goal_get(f.tdb.db(), top).value();
    EXPECT_EQ(parent.last_activity_at, e.updated_at);  // a sub-goal's note moves its parent
    ASSERT_TRUE(progress_update_text(f.ctx, e.id, " edited "));
    // Both jobs, one for the creation and one for the edit, carry the sub-goal's own id, although
    // the activity time of its parent moved too.
    EXPECT_EQ(f.jobs.started(), (std::vector<std::int64_t>{sub, sub}));
    EXPECT_EQ(f.data_changed(), 2);

    // Failures start nothing and emit nothing; a delete emits but starts no job.
    ASSERT_TRUE(goal_delete(f.ctx, sub));
    f.events.clear();
    EXPECT_EQ(progress_create(f.ctx, sub, "x", "main_window", nullopt).error(), "目标不存在");
    EXPECT_EQ(progress_create(f.ctx, 999, "x", "main_window", nullopt).error(), "目标不存在");
    // An entry can still be deleted after its goal was, while new entries for that goal are
    // refused.
    ASSERT_TRUE(progress_delete(f.ctx, e.id));
    EXPECT_EQ(progress_update_text(f.ctx, e.id, "again").error(), "进展不存在");
    EXPECT_EQ(progress_update_text(f.ctx, 999, "again").error(), "进展不存在");
    // Only the events were cleared above, so the two jobs from the successful writes are still
    // listed and nothing was added to them.
    EXPECT_EQ(f.jobs.started().size(), 2u);
    EXPECT_EQ(f.data_changed(), 1);
    // The row remains after progress_delete, so deletion only marks it; the edit that followed was
    // refused although the row exists.
    EXPECT_EQ(f.count("progress_entry"), 1);
}

TEST_F(EntryCommands, TextEditClearsTheSummaryAndKeepsTheEntryDate) {
    const auto e = progress_create(f.ctx, top, "note", "main_window", "2024-01-02").value();
    // Filling the summary columns directly gives the edit something to clear without running a
    // job.
    f.exec(
        "UPDATE progress_entry SET summary = 's', summary_status = 'done', "
        "summary_generated_at = '2024-01-03T00:00:00Z';");
    ASSERT_TRUE(progress_update_text(f.ctx, e.id, "new"));
    const auto list = progress_list(f.tdb.db(), top).value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].raw_text, "new");
    EXPECT_EQ(list[0].summary, nullopt);
    EXPECT_EQ(list[0].summary_status, SummaryStatus::None);
    EXPECT_EQ(list[0].created_at, e.created_at);
    // A goal id that does not exist gives an empty list, not an error.
    EXPECT_TRUE(progress_list(f.tdb.db(), 999).value().empty());
}

TEST_F(EntryCommands, WritesToMissingIdsSucceedAndStillEmit) {
    ASSERT_TRUE(progress_delete(f.ctx, 999));
    ASSERT_TRUE(todo_set_status(f.ctx, 999, true));
    ASSERT_TRUE(todo_update_text(f.ctx, 999, "x"));
    ASSERT_TRUE(todo_delete(f.ctx, 999));
    EXPECT_EQ(f.data_changed(), 4);
    // Equal to the data_changed() count, so these calls sent no event of another kind.
    EXPECT_EQ(f.events.recorded().size(), 4u);
    EXPECT_TRUE(f.jobs.started().empty());
}

TEST_F(EntryCommands, BatchStoresAllTrimmedItemsWithOneTimeOrNone) {
    // U+3000 is the ideographic space. Trimming leaves that item empty, and it is dropped without
    // failing the batch: three texts in, two rows and one event out.
    const auto items = todo_create_batch(f.ctx, sub, {" a ", "\u3000", "b"}).value();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "a");
    EXPECT_EQ(items[1].text, "b");
    EXPECT_EQ(items[0].created_at, items[1].created_at);
    EXPECT_EQ(f.data_changed(), 1);

    // The trigger lets "first" in and aborts on "second", so a batch without a rollback would
    // leave one row behind.
    f.exec(
        "CREATE TEMP TRIGGER second_fails BEFORE INSERT ON todo WHEN NEW.text = 'second' "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    EXPECT_EQ(todo_create_batch(f.ctx, top, {"first", "second", "third"}).error(),
              "数据库错误: disk says no");
    EXPECT_EQ(f.count("todo WHERE goal_id = " + std::to_string(top)), 0);
    EXPECT_EQ(f.data_changed(), 1);
    // The lock is free and no transaction was left open.
    ASSERT_TRUE(todo_create(f.ctx, top, "after"));
    // These are "a" and "b" from the first batch and "after"; the failed batch added none.
    EXPECT_EQ(f.count("todo"), 3);

    ASSERT_TRUE(goal_delete(f.ctx, sub));
    EXPECT_EQ(todo_create_batch(f.ctx, sub, {"x"}).error(), "目标不存在");
    EXPECT_EQ(todo_create(f.ctx, sub, "x").error(), "目标不存在");
}

// Texts at their limits are stored whole; one character more is refused and nothing of the
// call is stored. Limits count characters, so four-byte ones count once.
TEST_F(EntryCommands, TextsAtTheirLimitsAreStoredAndLongerOnesStoreNothing) {
    // Each of these characters takes four bytes in UTF-8, so 10000 of them make 40000 bytes, and a
    // limit counted in bytes would refuse the text.
    const auto text = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += "\U0001F600";
        return s;
    };
    const auto note = progress_create(f.ctx, top, text(10000), "quick_capture", nullopt);
    ASSERT_TRUE(note) << note.error();
    EXPECT_EQ(note->raw_text, text(10000));
    const auto batch = todo_create_batch(f.ctx, top, std::vector<std::string>(200, text(500)));
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->size(), 200u);
    // Taken after both accepted writes, so the last check shows that the refusals announced
    // nothing.
    const int changed = f.data_changed();

    EXPECT_EQ(progress_create(f.ctx, top, text(10001), "quick_capture", nullopt).error(),
              "进展内容不能超过 10000 字");
    EXPECT_EQ(progress_update_text(f.ctx, note->id, text(10001)).error(),
              "进展内容不能超过 10000 字");
    // Only the last of the 200 items is too long, which shows that the 199 good ones before it are
    // not kept.
    std::vector<std::string> over(200, "a");
    over.back() = text(501);
    EXPECT_EQ(todo_create_batch(f.ctx, top, over).error(), "待办内容不能超过 500 字");
    EXPECT_EQ(todo_create_batch(f.ctx, top, std::vector<std::string>(201, "a")).error(),
              "一次最多添加 200 条待办");
    EXPECT_EQ(f.count("progress_entry"), 1);
    EXPECT_EQ(f.text("SELECT raw_text FROM progress_entry"), text(10000));
    EXPECT_EQ(f.count("todo"), 200);
    EXPECT_EQ(f.data_changed(), changed);
}

TEST_F(EntryCommands, TickingMovesDoneAtAndListsOpenItemsFirst) {
    const auto old_item = todo_create(f.ctx, top, "old").value();
    const auto new_item = todo_create(f.ctx, top, " new ").value();
    EXPECT_EQ(new_item.text, "new");
    // The ticked item is the older one, so its move to second place comes from its status.
    ASSERT_TRUE(todo_set_status(f.ctx, old_item.id, true));
    auto list = todo_list(f.tdb.db(), top).value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, new_item.id);
    EXPECT_EQ(list[1].status, TodoStatus::Done);
    EXPECT_TRUE(list[1].done_at.has_value());
    // Unticking has to clear done_at again, which the last check on the item confirms.
    ASSERT_TRUE(todo_set_status(f.ctx, old_item.id, false));
    ASSERT_TRUE(todo_update_text(f.ctx, old_item.id, " renamed "));
    ASSERT_TRUE(todo_delete(f.ctx, new_item.id));
    list = todo_list(f.tdb.db(), top).value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "renamed");
    EXPECT_EQ(list[0].done_at, nullopt);
    // To-dos never move the goal's last activity.
    const Goal g = goal_get(f.tdb.db(), top).value();
    EXPECT_EQ(g.last_activity_at, g.created_at);
}

}  // namespace
}  // namespace fennimar
