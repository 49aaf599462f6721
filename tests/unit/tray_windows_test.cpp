// The tray icon's clicks, the tray menu's three-step opening and the quick-capture window, over
// a shell that records what it is asked.

#include "tray/tray_windows.h"

#include <gtest/gtest.h>

#include "app/app_setup.h"
#include "goals/goal_commands.h"
#include "support/goal_fixture.h"
#include "support/recording_shell.h"
#include "support/test_db.h"
#include "tray/tray_anchor.h"

namespace fennimar {
namespace {

using Ops = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so no recorded operation, pending anchor or
// window visibility carries over from one test to the next.
class TrayWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fixture owns the database, so this shared_ptr has a deleter that does nothing. tdb
        // is declared before state and is therefore destroyed after it, which keeps the pointer
        // valid for as long as state holds it.
        state.manage<Db>(std::shared_ptr<Db>(&tdb.db(), [](Db*) {}));
        ASSERT_TRUE(tray_build(shell, state));
    }
    // The state defaults to Up because the tray acts on the release; a press has to be passed
    // explicitly.
    void click(TrayButton button, double x, double y, TrayButtonState s = TrayButtonState::Up) {
        shell.tray_click(TrayEvent{TrayEventKind::Click, button, s, x, y});
    }
    // Takes the events out of the shell, so a later call returns only what was sent since the last
    // one.
    std::vector<test::Emitted> take_emitted() { return shell.take_emitted(); }

    test::TestDb tdb;
    ManagedState state;
    test::RecordingShell shell;
};

TEST_F(TrayWindowsTest, RightClickSendsDataThenTheSizeReportPlacesTheMenu) {
    EXPECT_EQ(shell.tray_id(), "main-tray");
    EXPECT_EQ(shell.tray_tooltip(), "Fennimar");

    click(TrayButton::Right, 1900, 1040);
    auto sent = take_emitted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].label, "tray-menu");
    EXPECT_EQ(sent[0].event, "tray-open");
    // Compared as text, so the key names, the empty array and the false must all match exactly. A
    // fresh database has no goals to list.
    EXPECT_EQ(sent[0].payload.dump(), R"({"goals":[],"pin_visible":false})");
    EXPECT_TRUE(shell.ops().empty()) << "the menu waits for the page's size report";

    // The test stands in for the page and reports the size itself. The menu's far corner lands at
    // 1642 + 276 = 1918 and 824 + 236 = 1060, which is 18 right of and 20 below the click. Size
    // and position come before show, so the window appears already in place.
    ASSERT_TRUE(tray_menu_place(shell, state, 276, 236));
    EXPECT_EQ(shell.ops(), (Ops{"set_size tray-menu 276x236", "set_position tray-menu 1642,824",
                              "show tray-menu", "focus tray-menu"}));

    // A second report for the same click finds no anchor and changes nothing.
    shell.clear_ops();
    ASSERT_TRUE(tray_menu_place(shell, state, 276, 236));
    EXPECT_TRUE(shell.ops().empty());

    // A right click on the visible menu only hides it.
    click(TrayButton::Right, 1900, 1040);
    EXPECT_EQ(shell.ops(), (Ops{"hide tray-menu"}));
    EXPECT_TRUE(take_emitted().empty());
}

TEST_F(TrayWindowsTest, NewerRightClickWinsAndPressesDoNothing) {
    // Neither a press of the right button nor a release of the middle one may send data.
    click(TrayButton::Right, 500, 500, TrayButtonState::Down);
    click(TrayButton::Middle, 500, 500);
    EXPECT_TRUE(take_emitted().empty());

    shell.set_visible("pin", true);
    click(TrayButton::Right, 500, 500);
    click(TrayButton::Right, 1900, 1040);  // before the page reported: the newer point counts
    auto sent = take_emitted();
    // The menu is still hidden at the second click, so that click is not taken as a request to
    // hide it: both send their data.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].payload["pin_visible"], true);
    ASSERT_TRUE(tray_menu_place(shell, state, 276, 236));
    // Index 1 is the operation right after set_size. The position equals that of a lone click at
    // 1900,1040, so nothing of the 500,500 anchor is left.
    EXPECT_EQ(shell.ops()[1], "set_position tray-menu 1642,824");
}

TEST_F(TrayWindowsTest, FirstFailingWindowOperationEndsThePlacement) {
    click(TrayButton::Right, 1900, 1040);
    shell.fail("show");
    auto placed = tray_menu_place(shell, state, 276, 236);
    ASSERT_FALSE(placed);
    EXPECT_FALSE(placed.error().empty());
    // The shell records a call even when it fails, so the list ends with the failing show. The
    // missing focus is what proves that the placement stopped there.
    EXPECT_EQ(shell.ops(), (Ops{"set_size tray-menu 276x236", "set_position tray-menu 1642,824",
                              "show tray-menu"}));
}

TEST_F(TrayWindowsTest, LeftClickAndOpenEntryAskOnlyTheMainPage) {
    shell.set_visible("tray-menu", true);
    click(TrayButton::Left, 10, 10);
    tray_open_main(shell);
    tray_open_settings(shell);
    auto sent = take_emitted();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& e : sent) EXPECT_EQ(e.label, "main") << e.event;
    EXPECT_EQ(sent[0].event, "main-shown");
    EXPECT_EQ(sent[1].event, "main-shown");
    EXPECT_EQ(sent[2].event, "nav-settings");
    // No operation touches main: it is reached through events alone, and the shell is asked only
    // to hide the menu.
    EXPECT_EQ(shell.ops(), (Ops{"hide tray-menu", "hide tray-menu"}));
    EXPECT_TRUE(shell.visible("main")) << "the native side never hides main itself";
}

TEST_F(TrayWindowsTest, QuickCaptureResetsThePageBeforeShowingIt) {
    quick_capture_open(shell, 42);
    // The hide is asked for although the menu was never shown, so opening does not depend on the
    // menu's state.
    EXPECT_EQ(shell.ops(), (Ops{"hide tray-menu", "show quick-capture", "focus quick-capture"}));
    auto sent = take_emitted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].label, "quick-capture");
    EXPECT_EQ(sent[0].event, "qc-open");
    // The number reaches the page as the bare payload, not wrapped in an object.
    EXPECT_EQ(sent[0].payload, 42);

    shell.clear_ops();
    EXPECT_TRUE(quick_capture_hide(shell));
    shell.fail("hide");
    // The outcome of the shell's hide is handed back to the caller, so a failing hide makes this
    // call fail too.
    EXPECT_FALSE(quick_capture_hide(shell));
}

TEST_F(TrayWindowsTest, TooltipFollowsTheUnreadCount) {
    tray_tooltip_update(shell, 3);
    EXPECT_EQ(shell.tray_tooltip(), "Fennimar · 3 条提醒待关注");
    // Zero brings back the plain name that tray_build set, not a text with a 0 in it.
    tray_tooltip_update(shell, 0);
    EXPECT_EQ(shell.tray_tooltip(), "Fennimar");
}

TEST_F(TrayWindowsTest, WindowPolicyHidesSmallWindowsAndTheMenuOnFocusLoss) {
    // A close request on one of these windows ends with it hidden, and the program goes on.
    for (const char* label : {"quick-capture", "tray-menu", "pin"}) {
        shell.set_visible(label, true);
        window_event_handle(shell, state,
                            WindowEvent{.label = label, .kind = WindowEventKind::CloseRequested});
        EXPECT_FALSE(shell.visible(label)) << label;
    }
    shell.set_visible("tray-menu", true);
    // The label decides: main losing focus must leave the menu open, and only the menu's own loss
    // hides it.
    window_event_handle(shell, state,
                        WindowEvent{.label = "main", .kind = WindowEventKind::FocusLost});
    EXPECT_TRUE(shell.visible("tray-menu"));
    window_event_handle(shell, state,
                        WindowEvent{.label = "tray-menu", .kind = WindowEventKind::FocusLost});
    EXPECT_FALSE(shell.visible("tray-menu"));
    EXPECT_FALSE(shell.exit_status());
}

}  // namespace
}  // namespace fennimar

namespace fennimar {
namespace {

// The same, over stored goals and settings.
class TrayWithDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Again a pointer that owns nothing: f holds the database and, declared first, outlives
        // state.
        state.manage<Db>(std::shared_ptr<Db>(&f.tdb.db(), [](Db*) {}));
        ASSERT_TRUE(tray_build(shell, state));
    }
    // Creates the goal through goal_create, so it starts out as a listed, active one. The tests
    // then change status, deletion or activity by SQL. Passing a parent makes it a sub-goal.
    std::int64_t goal(const std::string& title, std::optional<std::int64_t> parent = {}) {
        auto g = goal_create(f.ctx, title, std::nullopt, std::nullopt, parent);
        EXPECT_TRUE(g) << g.error();
        return g->id;
    }
    test::CommandFixture f;
    ManagedState state;
    test::RecordingShell shell;
};

TEST_F(TrayWithDataTest, MenuListsTheSevenLatestActiveTopLevelGoals) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 9; ++i) {
        // The goals get rising activity dates, from 2026-01-01 for ids[0] to 2026-01-09 for
        // ids[8]. The date has a fixed leading zero, so a tenth goal would give the malformed day
        // 010.
        ids.push_back(goal("目标 <" + std::to_string(i) + ">"));
        f.exec("UPDATE goal SET last_activity_at = '2026-01-0" + std::to_string(i + 1) +
               "T00:00:00Z' WHERE id = " + std::to_string(ids.back()));
    }
    goal("子目标", ids[8]);
    auto paused = goal("挂起");
    f.exec("UPDATE goal SET status = 'paused' WHERE id = " + std::to_string(paused));
    auto deleted = goal("已删");
    f.exec("UPDATE goal SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " +
           std::to_string(deleted));
    // Sub-goals, paused and deleted goals were touched last, yet never listed.
    f.exec("UPDATE goal SET last_activity_at = '2027-01-01T00:00:00Z' WHERE id > " +
           std::to_string(ids[8]));

    tray_menu_toggle(shell, state, 1, 1);
    const auto sent = shell.emitted();
    ASSERT_EQ(sent.size(), 1u);
    const auto& goals = sent[0].payload["goals"];
    // Nine goals qualify and seven are listed, newest first: ids[8] down to ids[2]. The two least
    // recent, ids[1] and ids[0], drop out.
    ASSERT_EQ(goals.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(goals[k]["id"], ids[8 - k]);
        EXPECT_EQ(goals[k]["title"], "目标 <" + std::to_string(8 - k) + ">");
    }
    // The whole object is compared, so an entry carries only id and title, and the angle brackets
    // in the title arrive unescaped.
    EXPECT_EQ(goals[0].dump(), R"({"id":)" + std::to_string(ids[8]) + R"(,"title":"目标 <8>"})");
}

TEST_F(TrayWithDataTest, ClosingMainQuitsOnlyWhenCloseToTrayIsExactlyZero) {
    struct Case {
        std::optional<std::string> stored;
        bool quits;
    } cases[] = {{std::nullopt, false}, {"1", false},  {"0", true},    {"", false},
                 {" 0", false},         {"0 ", false}, {"off", false}, {"false", false}};
    for (const auto& c : cases) {
        // Clears the row of the previous case, which also leaves the key absent for the nullopt
        // case.
        f.exec("DELETE FROM app_config WHERE key = 'close_to_tray'");
        if (c.stored) {
            // The value is pasted into the SQL text, so a new case must not contain a single
            // quote.
            f.exec("INSERT INTO app_config (key, value) VALUES ('close_to_tray', '" + *c.stored +
                   "')");
        }
        shell.clear_exit_status();
        shell.set_visible("main", true);
        window_event_handle(shell, state,
                            WindowEvent{.label = "main", .kind = WindowEventKind::CloseRequested});
        // Quitting means exit status 0 exactly, not just any status.
        EXPECT_EQ(shell.exit_status() == std::optional<int>(0), c.quits)
            << c.stored.value_or("absent");
        // Main stays visible when the program quits and is hidden when it does not. Stored "0"
        // gives status 0 with main visible; stored " 0" gives no status and a hidden main.
        EXPECT_EQ(shell.visible("main"), c.quits) << c.stored.value_or("absent");
    }
    // An unreadable setting keeps the program running in the tray.
    test::poison(f.tdb.db());
    shell.clear_exit_status();
    window_event_handle(shell, state,
                        WindowEvent{.label = "main", .kind = WindowEventKind::CloseRequested});
    EXPECT_FALSE(shell.exit_status());
    EXPECT_FALSE(shell.visible("main"));

    // With no goals readable the menu still opens, empty.
    tray_menu_toggle(shell, state, 1, 1);
    const auto sent = shell.emitted();
    // Only the last event is looked at, so earlier ones do not matter here.
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().payload["goals"].empty());
}

}  // namespace
}  // namespace fennimar
