// Desktop notifications of reminder digests through libnotify to a notification service on a
// private session bus: what the service receives, and what a missing service leaves behind.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/notifications.h"
#include "reminders/digest_repo.h"
#include "support/notification_service.h"
#include "support/private_bus.h"
#include "support/reminder_rig.h"

namespace fennimar {
namespace {

using test::at;

// One private bus for the whole test program: libnotify keeps its session bus connection for
// the life of the process.
const std::string& session_bus() {
    static test::PrivateBus bus;
    static const bool exported = [] {
        return !bus.address().empty() &&
               setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1) == 0;
    }();
    (void)exported;
    return bus.address();
}

class DesktopNotifications : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(session_bus().empty()) << "dbus-daemon did not start"; }

    // A desktop notifier in place of the rig's recorder.
    std::unique_ptr<Notifier> notifier_ = desktop_notifier_create("Fennimar");
    test::ReminderRig rig_{at("2026-03-04T06:00:00Z")};
    ReminderApp app_{rig_.tdb.db(), rig_.events, *notifier_, nullptr, rig_.clock, rig_.tasks};
};

TEST_F(DesktopNotifications, TheServiceReceivesTitleAndBody) {
    test::NotificationService service(session_bus());
    ASSERT_TRUE(service.ready());
    test::goal_row_add(rig_.conn(), {.title = "读书", .last_activity_at = "2026-02-01T00:00:00Z"});
    test::goal_row_add(rig_.conn(), {.title = "<跑步>", .last_activity_at = "2026-03-03T00:00:00Z",
                                     .due_date = "2026-03-01T15:59:59Z"});
    auto made = scheduler_run_manual(app_);
    ASSERT_TRUE(made && made->has_value());

    const auto notes = service.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].app_name, "Fennimar");
    EXPECT_EQ(notes[0].summary, "2 个目标需要你关注");
    EXPECT_EQ(notes[0].body, "读书 已 31 天无进展 · <跑步> 已逾期 2 天");
    EXPECT_EQ((*digest_repo_get(rig_.conn(), **made))->status, DigestStatus::Shown);
}

TEST_F(DesktopNotifications, WithoutAServiceTheDigestWaitsUnread) {
    test::goal_row_add(rig_.conn(), {.title = "读书", .last_activity_at = "2026-02-01T00:00:00Z"});
    testing::internal::CaptureStderr();
    auto made = scheduler_run_manual(app_);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made && made->has_value());
    EXPECT_EQ(log.rfind("Toast 发送失败(将保留在收件箱): ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ((*digest_repo_get(rig_.conn(), **made))->status, DigestStatus::Generated);
    EXPECT_EQ(rig_.updates(), std::vector<std::int64_t>{1});
}

}  // namespace
}  // namespace fennimar
