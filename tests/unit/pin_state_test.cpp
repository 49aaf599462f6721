// The pin window's stored state, echo suppression, placement on show, the click-through
// decision and the size and selection commands.

#include <gtest/gtest.h>

#include <array>

#include "goals/goal_commands.h"
#include "db/settings.h"
#include "pin/clickthrough.h"
#include "pin/pin_commands.h"
#include "pin/placement.h"
#include "pin/settings.h"
#include "support/fake_pin_desktop.h"
#include "support/goal_fixture.h"
#include "support/recording_emitter.h"
#include "support/test_db.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;

// Joins a test database to the fake desktop rig. The rig is declared after the database and so
// destroyed first: the app's pointer to the database stays valid for as long as the app is there.
class PinStateTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.app->db = &db.db(); }
    // Gives nullopt for a key that was never written, which the tests tell apart from a stored
    // empty text. The lock lasts only for the call.
    std::optional<std::string> stored(std::string_view key) {
        auto g = db.lock();
        return config_get(g.conn(), key).value();
    }
    // A failed ASSERT_TRUE here returns from this helper only; the calling test is marked failed
    // but runs on.
    void store(std::string_view key, std::string_view value) {
        auto g = db.lock();
        ASSERT_TRUE(config_write(g.conn(), key, value));
    }
    PinApp& app() { return *rig.app; }
    test::TestDb db;
    test::PinRig rig;
};

// Modes must match exactly, so a capital or a trailing space falls back to Expanded. A blank
// monitor key means none, but a key with content keeps its spaces. A ratio that does not parse or
// is not finite becomes 0.5, while a finite one is held to 0..1: 1.7 loads as 1.0.
TEST_F(PinStateTest, ReadRules) {
    struct Case {
        const char *mode, *monitor, *ratio;
        PinMode want_mode;
        std::optional<std::string> want_monitor;
        double want_ratio;
    } cases[] = {
        {"docked_right", "HDMI-1", "0.25", PinMode::DockedRight, "HDMI-1", 0.25},
        {"Collapsed", "   ", "inf", PinMode::Expanded, std::nullopt, 0.5},
        {"collapsed ", " DP-1 ", "NaN", PinMode::Expanded, " DP-1 ", 0.5},
        {"collapsed", "", "1.7", PinMode::Collapsed, std::nullopt, 1.0},
        {"docked_left", "x", "-0.2", PinMode::DockedLeft, "x", 0.0},
        {"expanded", "x", "abc", PinMode::Expanded, "x", 0.5},
        {"expanded", "x", " 0.3", PinMode::Expanded, "x", 0.5},
    };
    for (const auto& c : cases) {
        store(config_key::kPinMode, c.mode);
        store(config_key::kPinDockMonitor, c.monitor);
        store(config_key::kPinDockYRatio, c.ratio);
        const PinState s = pin_state_load(app());
        EXPECT_EQ(s.mode, c.want_mode) << c.mode;
        EXPECT_EQ(s.dock_monitor, c.want_monitor) << c.monitor;
        EXPECT_DOUBLE_EQ(s.dock_y_ratio, c.want_ratio) << c.ratio;
        EXPECT_FALSE(s.peeking);
    }
}

// The ratio is cleaned on the way out as well: NaN is stored as 0.5 and 3.0 as 1. The text never
// uses an exponent, so 1e-7 is written out in full. A missing monitor is stored as empty text,
// which loads as none.
TEST_F(PinStateTest, SaveWritesPlainRatiosAndLeavesDockedBehaviourInCardModes) {
    struct Case {
        double ratio;
        const char* text;
    } cases[] = {{NAN, "0.5"}, {1.0, "1"}, {0.0, "0"}, {0.125, "0.125"}, {3.0, "1"},
                 {1e-7, "0.0000001"}};
    for (const auto& c : cases) {
        pin_state_save(app(), {PinMode::DockedRight, false, std::nullopt, c.ratio, 0});
        EXPECT_EQ(stored(config_key::kPinDockYRatio), c.text);
        EXPECT_EQ(stored(config_key::kPinDockMonitor), "");
        EXPECT_EQ(stored(config_key::kPinMode), "docked_right");
    }
    // Without a database, a card mode still leaves docked behaviour.
    app().db = nullptr;
    // Both traces of docking are set by hand, so the checks below show that the save itself clears
    // them.
    app().dock_strip_set(100, DockSide::Left);
    rig.window.pass_through = true;
    pin_state_save(app(), {PinMode::Collapsed, false, std::nullopt, 0.5, 0});
    EXPECT_FALSE(app().dock_strip_get().side);
    EXPECT_FALSE(rig.window.pass_through);
    EXPECT_EQ(pin_state_load(app()).mode, PinMode::Expanded) << "defaults without Db";
}

// Moving the window from code comes back as a move event, which must not be saved as the user's
// choice. An expected position swallows one event within 1 px on each axis, then is used up.
TEST_F(PinStateTest, OwnMovesAreIgnoredOnceWithinOnePixelAndEightHundredMs) {
    rig.window.pos = {300, 300};
    app().move_expect({300, 300});
    pin_moved_handle(app(), {301, 299});
    EXPECT_FALSE(stored(config_key::kPinPosX)) << "the echo of our own move";
    pin_moved_handle(app(), {301, 299});
    EXPECT_EQ(stored(config_key::kPinPosX), "301") << "consumed: the next one is the user's";

    app().move_expect({400, 400});
    pin_moved_handle(app(), {402, 400});
    EXPECT_EQ(stored(config_key::kPinPosX), "402") << "2 px away is handled";
    pin_moved_handle(app(), {400, 401});
    EXPECT_EQ(stored(config_key::kPinPosX), "402") << "and the record waited for its echo";

    // One millisecond past the limit, the same position counts as the user's own move.
    app().move_expect({500, 500});
    rig.advance(801ms);
    pin_moved_handle(app(), {500, 500});
    EXPECT_EQ(stored(config_key::kPinPosX), "500") << "expired";

    store(config_key::kPinMode, "docked_left");
    pin_moved_handle(app(), {-18, 20});
    EXPECT_EQ(stored(config_key::kPinPosX), "500") << "moves while docked are not saved";
}

// Both coordinates must parse and the centre must be on a monitor, or the pair is dropped for the
// default corner. The window is 308 wide, so x = -200 puts the centre at -46, off screen, and x =
// -100 puts it at 54.
TEST_F(PinStateTest, ShowPlacesSavedOrDefaultCornerAndRemembers) {
    struct Case {
        const char *x, *y;
        Point expect;
    } cases[] = {
        {"100", "200", {100, 200}},
        {" 100", "200", {1920 - 308 - 24, 24}},  // unparsable: default corner
        {"-200", "10", {1920 - 308 - 24, 24}},  // corner and centre off screen
        {"-100", "10", {-100, 10}},             // centre on screen
    };
    for (const auto& c : cases) {
        store(config_key::kPinPosX, c.x);
        store(config_key::kPinPosY, c.y);
        rig.window.visible = false;
        // Cleared for each case, so the count and order below belong to one show.
        rig.window.events.clear();
        pin_show(app());
        EXPECT_EQ(rig.window.pos.x, c.expect.x) << c.x;
        EXPECT_EQ(rig.window.pos.y, c.expect.y) << c.y;
        EXPECT_TRUE(rig.window.visible);
        ASSERT_EQ(rig.window.events.size(), 3u);
        EXPECT_EQ(rig.window.events[0].first, "pin-shown");
        EXPECT_EQ(rig.window.events[1].first, "pin-window-state-changed");
        EXPECT_EQ(rig.window.events[2].first, "pin-state-changed");
    }
    EXPECT_EQ(stored(config_key::kPinVisible), "1");

    // Docked on a monitor that is gone: docks on the primary and keeps the stored key.
    store(config_key::kPinMode, "docked_right");
    store(config_key::kPinDockMonitor, "DP-9");
    store(config_key::kPinDockYRatio, "0");
    pin_show(app());
    // The visible right edge is 1630 + 308 - 18 = 1920, flush with the area, and ratio 0 puts the
    // visible top at 0, 12 below the window's.
    EXPECT_EQ(rig.window.pos.x, 1920 + 18 - 308);
    EXPECT_EQ(rig.window.pos.y, -12);
    EXPECT_EQ(stored(config_key::kPinDockMonitor), "DP-9");

    // With no window, showing changes nothing: the stored flag stays 0 and no event goes out.
    rig.window.present = false;
    store(config_key::kPinVisible, "0");
    rig.window.events.clear();
    pin_show(app());
    EXPECT_EQ(stored(config_key::kPinVisible), "0");
    EXPECT_TRUE(rig.window.events.empty());
}

// The window is 308 × 262 at 1.5, and the 24 margin grows to 36. Nothing is stored, so the default
// corner applies.
TEST_F(PinStateTest, DefaultCornerScalesWithThePrimaryMonitor) {
    rig.window.monitor_list.list[0].scale = 1.5;
    rig.window.size = {462, 393};
    pin_show(app());
    EXPECT_EQ(rig.window.pos.x, 1920 - 462 - 36);
    EXPECT_EQ(rig.window.pos.y, 36);
}

// Leaving a dock ends in Expanded, while a card that was not docked keeps its mode. At x = 1612
// the visible right edge is 1612 + 290 = 1902, 18 inside 1920. The y of 2000 is clamped to 802,
// and the new place is stored as the saved position.
TEST_F(PinStateTest, UndockKeepsCollapsedAndPlacesInsideTheEdge) {
    store(config_key::kPinMode, "docked_right");
    store(config_key::kPinDockMonitor, "0:0:1920:1080");
    rig.window.pos = {1920 + 18 - 308, 2000};
    PinState s = pin_undock(app());
    EXPECT_EQ(s.mode, PinMode::Expanded);
    EXPECT_EQ(rig.window.pos.x, 1920 - 308) << "visible right edge r(18) inside";
    EXPECT_EQ(rig.window.pos.y, 1040 - 262 + 24) << "kept, clamped";
    EXPECT_EQ(stored(config_key::kPinPosX), std::to_string(1920 - 308));

    store(config_key::kPinMode, "collapsed");
    EXPECT_EQ(pin_undock(app()).mode, PinMode::Collapsed);
}

// True means clicks go through the window. The strip is widened by 10 on each side, lower bounds
// included and upper ones not: the left strip takes x 8 to 79 and y 102 to 259. The right one
// spans 238 to 290 and so takes 228 to 299.
TEST(PinClickThrough, Decision) {
    const DockStrip left{138, DockSide::Left};
    const DockStrip right{138, DockSide::Right};
    // Window at (0, 100), 308 × 262: a left strip spans x 18..70, y 112..250.
    auto in = [](DockStrip strip, Point cursor, double scale = 1.0) {
        return ClickThroughInput{true, false, strip, cursor, Point{0, 100}, Size{308, 262}, scale};
    };
    // The last four cases each differ from the first in one field: the first flag off, the second
    // on, no cursor, no window position. Each one makes the window take clicks.
    struct Case {
        ClickThroughInput input;
        bool ignore;
    } cases[] = {
        {in(left, {800, 500}), true},
        {in(left, {8, 102}), false},    // the tolerance corner
        {in(left, {7, 102}), true},
        {in(left, {79, 200}), false},   // 70 + 10 is outside
        {in(left, {80, 200}), true},
        {in(left, {40, 259}), false},   // bottom 250 + 10 is outside
        {in(left, {40, 260}), true},
        {in(right, {308 - 18 - 1, 200}), false},
        {in(right, {308 - 18 + 10, 200}), true},
        {in(right, {308 - 18 - 52 - 10, 200}), false},
        {in(right, {308 - 18 - 52 - 11, 200}), true},
        {in(left, {80, 200}, 2.0), false},  // the strip is 104 wide at scale 2
        {in(DockStrip{138, std::nullopt}, {800, 500}), false},
        {ClickThroughInput{false, false, left, Point{800, 500}, Point{0, 100}, Size{308, 262}, 1.0}, false},
        {ClickThroughInput{true, true, left, Point{800, 500}, Point{0, 100}, Size{308, 262}, 1.0}, false},
        {ClickThroughInput{true, false, left, std::nullopt, Point{0, 100}, Size{308, 262}, 1.0}, false},
        {ClickThroughInput{true, false, left, Point{800, 500}, std::nullopt, Size{308, 262}, 1.0}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(clickthrough_decide(cases[i].input), cases[i].ignore) << "case " << i;
}

TEST_F(PinStateTest, WatcherAppliesOnlyChangedDecisions) {
    ClickThroughWatcher watcher(rig.app);
    // A round decides on its own task; the change is applied on the main thread.
    auto round = [&] {
        // The pump must follow the round, because the decision is only posted; without it the
        // checks would see the previous state.
        const bool r = watcher.round();
        rig.window.queue.pump();
        return r;
    };
    rig.window.present = false;
    EXPECT_TRUE(round()) << "no strip: the window is not asked";
    EXPECT_FALSE(rig.window.pass_through);
    app().dock_strip_set(138, DockSide::Left);
    EXPECT_FALSE(round()) << "a strip waits for the window";
    rig.window.present = true;
    // At x = -18 the strip covers screen x 0 to 52 and y 112 to 250, so (10, 150) is on it and
    // (900, 500) far away.
    rig.window.pos = {-18, 100};
    rig.pointer.at = Point{900, 500};
    EXPECT_TRUE(round());
    EXPECT_TRUE(rig.window.pass_through);
    EXPECT_TRUE(round());
    EXPECT_EQ(rig.window.pass_through_calls, 2) << "off at first, then on once";
    rig.pointer.at = Point{10, 150};
    round();
    EXPECT_FALSE(rig.window.pass_through);
    rig.pointer.at = Point{900, 500};
    rig.window.visible = false;
    round();
    EXPECT_FALSE(rig.window.pass_through) << "hidden: clicks are taken";
    rig.window.visible = true;
    round();
    EXPECT_TRUE(rig.window.pass_through);
    app().drag_session_set(DragSession{});
    round();
    EXPECT_FALSE(rig.window.pass_through) << "never during a drag";
}

// The dock height sets a floor for the card height: it is held to 76..226, and counts as 226 when
// missing or NaN. The larger of the two wins. So 100 with 500 gives 226, 40 with 122 gives 122,
// 120 with 76 stays 120, and a NaN height with 10 falls to the floor of 76.
TEST_F(PinStateTest, ResizeHeightsAndDockedPlacement) {
    struct Case {
        double height;
        std::optional<double> dock;
        double want;
    } cases[] = {{100, 500, 226}, {100, std::nullopt, 226}, {120, 76, 120},
                 {40, 122, 122},  {NAN, 10, 76},            {0, NAN, 226}};
    for (const auto& c : cases) {
        ASSERT_TRUE(pin_resize(app(), 999, c.height, c.dock));
        EXPECT_EQ(app().card_height(), c.want) << c.height;
        EXPECT_EQ(rig.window.size.height, static_cast<int>(c.want));
        EXPECT_EQ(rig.window.size.width, 308) << "the width argument is not used";
    }
    store(config_key::kPinMode, "docked_right");
    // 308 × 1.25 = 385, and 18 × 1.25 = 22.5 rounds to 23, so the window must land at 1920 + 23 -
    // 385 = 1558. Resizing while docked therefore has to move the window too.
    rig.window.scale = 1.25;
    rig.window.monitor_list.list[0].scale = 1.25;
    ASSERT_TRUE(pin_resize(app(), 308, 200, 174));
    EXPECT_EQ(rig.window.size.width, 385);
    EXPECT_EQ(rig.window.pos.x + rig.window.size.width, 1920 + 23) << "r(18) past the right edge";

    // The window's scale is still 1.25 here, yet the height stays 300 and not 375.
    rig.window.monitor_list.list.clear();
    rig.window.monitor_list.primary.reset();
    ASSERT_TRUE(pin_resize(app(), 308, 300, 174));
    EXPECT_EQ(rig.window.size.height, 300) << "no monitor: logical size";

    // A missing window is not an error for the caller.
    rig.window.present = false;
    EXPECT_TRUE(pin_resize(app(), 308, 300, 174));
}

// A refused commit still returns success, so only the strip tells whether it took effect. The
// strip's height is the given one less the margins 12 and 24: 36 leaves 0 and is refused, 122
// leaves 86.
TEST_F(PinStateTest, CommitDockNeedsTheMatchingDockedModeAndARealHeight) {
    store(config_key::kPinMode, "collapsed");
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Left, 174));
    EXPECT_FALSE(app().dock_strip_get().side);
    store(config_key::kPinMode, "docked_left");
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Left, 36));
    EXPECT_FALSE(app().dock_strip_get().side) << "nothing left of the strip";
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Right, 174));
    EXPECT_FALSE(app().dock_strip_get().side) << "the other side";
    rig.window.size = {500, 262};
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Left, 122));
    EXPECT_EQ(app().dock_strip_get().side, DockSide::Left);
    EXPECT_EQ(rig.window.size.width, 308) << "given the card size at the dock";
    EXPECT_EQ(rig.window.pos.x, -18);
}

// Where the window cannot be transparent, only the strip shows, and the card's whole window
// comes back with the card.
TEST_F(PinStateTest, ADockedStripIsTheWindowsOnlyVisiblePartUntilItLeavesTheDock) {
    const auto area = [&] { return rig.window.visible_area; };
    store(config_key::kPinMode, "docked_left");
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Left, 36));
    EXPECT_FALSE(area()) << "a refused commit shapes nothing";
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Left, 122));
    ASSERT_TRUE(area());
    // The area is relative to the window: 18 and 12 are its left and top margins, and 122 - 36 =
    // 86 is the strip's height. The extra parentheses keep the commas in the braces from splitting
    // the macro's arguments.
    EXPECT_EQ((std::array{area()->rect.x, area()->rect.y, area()->rect.width, area()->rect.height, area()->radius}),
              (std::array{18, 12, 52, 86, 12}));

    store(config_key::kPinMode, "docked_right");
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Right, 174));
    ASSERT_TRUE(area());
    // 308 - 18 - 52 = 238, and 174 - 36 = 138.
    EXPECT_EQ((std::array{area()->rect.x, area()->rect.width, area()->rect.height}), (std::array{238, 52, 138}))
        << "the strip stands at the window's right margin";

    EXPECT_EQ(pin_undock(app()).mode, PinMode::Expanded);
    EXPECT_FALSE(area());
}

// With no mode stored the card starts Expanded, so collapsing works. A docked card ignores the
// request, but its unchanged state is still sent out.
TEST_F(PinStateTest, CollapseInCardModesOnly) {
    EXPECT_EQ(pin_set_collapsed(app(), true).mode, PinMode::Collapsed);
    EXPECT_EQ(stored(config_key::kPinMode), "collapsed");
    store(config_key::kPinMode, "docked_left");
    EXPECT_EQ(pin_set_collapsed(app(), true).mode, PinMode::DockedLeft);
    EXPECT_EQ(stored(config_key::kPinMode), "docked_left");
    EXPECT_EQ(rig.window.emitted("pin-window-state-changed").size(), 2u) << "broadcast both times";
}

// The count is checked before anything is written, so four ids fail without an event. Within the
// limit, ids that are unknown or deleted are dropped silently, and the rest keep their order and
// repeats: live, live, 99 becomes live, live.
TEST_F(PinStateTest, SelectionKeepsOrderAndRepeatsOfLiveGoals) {
    test::RecordingEmitter emitter;
    const std::int64_t ids4[] = {1, 2, 3, 4};
    auto four = pin_set_selection(db.db(), emitter, ids4);
    ASSERT_FALSE(four);
    EXPECT_EQ(four.error(), "最多 Pin 住 3 个目标");
    EXPECT_TRUE(emitter.recorded().empty());

    // Brings its own database, apart from the one used for the refused call above.
    test::CommandFixture f;
    const std::int64_t live = goal_create(f.ctx, "跑步", std::nullopt, std::nullopt, std::nullopt).value().id;
    const std::int64_t gone = goal_create(f.ctx, "旧", std::nullopt, std::nullopt, std::nullopt).value().id;
    // Marks the goal deleted but leaves its row, so the selection has to look at deleted_at and
    // not just at whether the id exists.
    f.exec("UPDATE goal SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " + std::to_string(gone));
    const std::int64_t ids[] = {live, live, 99};
    ASSERT_TRUE(pin_set_selection(f.tdb.db(), emitter, ids));
    EXPECT_EQ(pin_selected_ids(f.tdb.db()).value(), (std::vector<std::int64_t>{live, live}));
    const auto events = emitter.recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "data-changed");
    const std::int64_t with_gone[] = {gone, live};
    ASSERT_TRUE(pin_set_selection(f.tdb.db(), emitter, with_gone));
    EXPECT_EQ(pin_selected_ids(f.tdb.db()).value(), (std::vector<std::int64_t>{live}));
    const auto goals = pin_goals(f.tdb.db()).value();
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0].title, "跑步");
    EXPECT_EQ(goals[0].status, "active");
    EXPECT_EQ(goals[0].open_todos, 0);
}

}  // namespace
}  // namespace fennimar
