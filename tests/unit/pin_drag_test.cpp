// Drag sessions over a fake desktop: a clock that moves when told, a scripted pointer and a
// main-thread queue drained after every poll.

#include <gtest/gtest.h>

#include "db/settings.h"
#include "pin/clickthrough.h"
#include "pin/drag.h"
#include "pin/pin_commands.h"
#include "pin/placement.h"
#include "pin/settings.h"
#include "support/fake_pin_desktop.h"
#include "support/test_db.h"

namespace fennimar {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> stored(test::TestDb& t, std::string_view key) {
    auto g = t.lock();
    return config_get(g.conn(), key).value();
}

void store(test::TestDb& t, std::string_view key, std::string_view value) {
    auto g = t.lock();
    ASSERT_TRUE(config_write(g.conn(), key, value));
}

class PinDrag : public ::testing::Test {
  protected:
    void SetUp() override { rig.app->db = &db.db(); }
    test::TestDb db;
    test::PinRig rig;
    PinApp& app() { return *rig.app; }

    // Starts a card drag with the cursor 10 px right of and 5 px below the window's corner.
    void begin_card_drag() {
        rig.pointer.at = Point{rig.window.pos.x + 10, rig.window.pos.y + 5};
        ASSERT_TRUE(pin_begin_drag(app(), false));
    }
    // Puts the visible card's left edge `gap` px right of the work area's left edge.
    void drag_left_gap(int gap) { rig.move({-18 + gap + 10, 300}); }
};

TEST_F(PinDrag, NoPressWithinASecondAbortsBackToTheStart) {
    begin_card_drag();
    rig.window.pos = {500, 500};  // moved by someone while no press was seen
    rig.poll();
    rig.advance(999ms);
    rig.poll();
    EXPECT_TRUE(app().drag_session_get()) << "not yet";
    rig.advance(1ms);
    rig.poll();
    EXPECT_FALSE(app().drag_session_get());
    EXPECT_EQ(rig.window.pos.x, 1000);
    EXPECT_EQ(rig.window.pos.y, 100);
    EXPECT_EQ(rig.window.emitted("pin-window-state-changed").size(), 1u);
    EXPECT_FALSE(stored(db, config_key::kPinMode)) << "an abort stores nothing";
    EXPECT_FALSE(stored(db, config_key::kPinPosX));
}

TEST_F(PinDrag, TimeoutAppliesOnlyUntilTheFirstPress) {
    begin_card_drag();
    rig.press({1010, 105});
    rig.advance(5s);
    rig.poll();
    EXPECT_TRUE(app().drag_session_get());
}

TEST_F(PinDrag, SnapsAtTenLeavesBeyondThirtyTwo) {
    begin_card_drag();
    rig.press({1010, 105});
    const auto previews = [&] { return rig.window.emitted("pin-dock-preview-changed"); };
    ASSERT_EQ(previews().size(), 1u) << "the start emits one inactive preview";
    EXPECT_EQ(previews()[0]["active"], false);

    drag_left_gap(11);
    EXPECT_FALSE(app().drag_session_get()->side);
    EXPECT_EQ(rig.window.pos.x, -18 + 11);
    EXPECT_EQ(previews().size(), 1u);

    drag_left_gap(10);
    auto s = app().drag_session_get();
    EXPECT_EQ(s->side, DockSide::Left);
    EXPECT_EQ(rig.window.pos.x, -18) << "the visible card touches the edge";
    const double ratio = dock_ratio_from_y(295, 262, {0, 0, 1920, 1040}, 12, 24);
    EXPECT_DOUBLE_EQ(s->ratio, ratio);
    ASSERT_EQ(previews().size(), 2u);
    EXPECT_EQ(previews()[1]["active"], true);
    EXPECT_EQ(previews()[1]["side"], "left");
    EXPECT_EQ(previews()[1]["session_id"], 1);

    drag_left_gap(32);
    EXPECT_EQ(app().drag_session_get()->side, DockSide::Left) << "held within the leave distance";
    EXPECT_EQ(previews().size(), 2u);

    rig.window.pass_through = true;
    drag_left_gap(33);
    EXPECT_FALSE(app().drag_session_get()->side);
    EXPECT_EQ(rig.window.pos.x, -18 + 33);
    EXPECT_FALSE(rig.window.pass_through) << "leaving an edge takes clicks again";
    ASSERT_EQ(previews().size(), 3u);
    EXPECT_EQ(previews()[2]["active"], false);
    EXPECT_TRUE(previews()[2]["side"].is_null());
}

TEST_F(PinDrag, TheNearerEdgeWinsAndATieGoesLeft) {
    // A work area 280 px wide: a 308 px card window (272 visible) is near both edges.
    rig.window.monitor_list = {{{"", {0, 0, 280, 1080}, {0, 0, 280, 1040}, 1.0}}, 0};
    rig.window.pos = {0, 100};
    struct Case {
        int visible_left;  // distance of the visible card from the left edge
        DockSide side;
    } cases[] = {{3, DockSide::Left}, {5, DockSide::Right}, {4, DockSide::Left}};
    for (const auto& c : cases) {
        begin_card_drag();
        // Straight to the edge: the press point itself is near the right edge already.
        rig.pointer.down = true;
        rig.move({-18 + c.visible_left + 10, 300});
        EXPECT_EQ(app().drag_session_get()->side, c.side) << c.visible_left;
        (void)pin_cancel_drag(app());
        rig.release();
    }
}

TEST_F(PinDrag, ReleaseWhileSnappedDocksWithoutTouchingTheSavedCorner) {
    store(db, config_key::kPinPosX, "700");
    store(db, config_key::kPinPosY, "80");
    begin_card_drag();
    rig.press({1010, 105});
    drag_left_gap(4);
    rig.release();
    EXPECT_FALSE(app().drag_session_get());
    EXPECT_EQ(stored(db, config_key::kPinMode), "docked_left");
    EXPECT_EQ(stored(db, config_key::kPinDockMonitor), "0:0:1920:1080");
    EXPECT_EQ(stored(db, config_key::kPinPosX), "700");
    EXPECT_EQ(stored(db, config_key::kPinPosY), "80");
    const auto states = rig.window.emitted("pin-window-state-changed");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["mode"], "docked_left");
    EXPECT_EQ(states[0]["drag_session_id"], 1);
    EXPECT_TRUE(rig.followers.empty());

    // The page commits the strip it drew; the watcher may then let clicks through.
    ASSERT_TRUE(pin_shell_commit_dock(app(), DockSide::Left, 174));
    EXPECT_EQ(app().dock_strip_get().side, DockSide::Left);
    EXPECT_DOUBLE_EQ(app().dock_strip_get().height, 138);
}

TEST_F(PinDrag, FreeDropSavesTheCardWhereItLanded) {
    begin_card_drag();
    rig.press({1010, 105});
    rig.move({610, 405});
    rig.release();
    EXPECT_EQ(rig.window.pos.x, 600);
    EXPECT_EQ(rig.window.pos.y, 400);
    EXPECT_EQ(stored(db, config_key::kPinMode), "expanded");
    EXPECT_EQ(stored(db, config_key::kPinPosX), "600");
    EXPECT_EQ(stored(db, config_key::kPinPosY), "400");
}

TEST_F(PinDrag, AStripClickUndocksAndAStripDragDoesNot) {
    store(db, config_key::kPinMode, "docked_left");
    store(db, config_key::kPinDockMonitor, "0:0:1920:1080");
    rig.window.pos = {-18, 400};
    rig.window.pass_through = true;
    rig.pointer.at = Point{20, 450};
    ASSERT_TRUE(pin_begin_drag(app(), true));
    EXPECT_FALSE(rig.window.pass_through) << "a drag from the dock takes clicks";
    rig.press({20, 450});
    rig.move({23, 453});  // 4.2 px: still a click
    EXPECT_EQ(rig.window.pos.x, -18) << "moving along its own edge leaves the strip where it is";
    rig.release();
    EXPECT_EQ(stored(db, config_key::kPinMode), "expanded");
    EXPECT_EQ(stored(db, config_key::kPinDockMonitor), "");
    EXPECT_EQ(rig.window.pos.x, 0) << "the visible card r(18) inside the left edge";

    // The same press pulled 5 px is no click: released at the edge it stays docked.
    store(db, config_key::kPinMode, "docked_left");
    rig.window.pos = {-18, 400};
    rig.pointer.at = Point{20, 450};
    ASSERT_TRUE(pin_begin_drag(app(), true));
    rig.press({20, 450});
    rig.move({23, 454});
    rig.release();
    EXPECT_EQ(stored(db, config_key::kPinMode), "docked_left");
}

// On a slow machine the page's call arrives after the pointer moved on, or after the button
// came up again: the host's record of the press and its release decides, not where the
// pointer is when the call comes.
TEST_F(PinDrag, LateCallsStartFromTheHostsPressAndEndAtItsRelease) {
    struct Case {
        const char* name;
        bool from_dock;
        Point window;
        Point press;
        Point released;
        const char* mode;
    } cases[] = {
        // The header pressed 60, 20 into the card, released 2 px from the left edge.
        {"card to the left edge", false, {1000, 100}, {1060, 120}, {2, 300}, "docked_left"},
        // A press on the docked strip let go 2 px away: a click however short, so undocked.
        {"click on the strip", true, {-18, 400}, {20, 450}, {22, 450}, "expanded"},
        // Let go 40 px away along the edge: a drag of the strip, which stays docked.
        {"drag of the strip", true, {-18, 400}, {20, 450}, {20, 490}, "docked_left"},
    };
    for (const auto& c : cases) {
        store(db, config_key::kPinMode, c.from_dock ? "docked_left" : "expanded");
        store(db, config_key::kPinDockMonitor, c.from_dock ? "0:0:1920:1080" : "");
        rig.window.pos = c.window;
        rig.window.press = PointerPress{c.press, c.released};
        rig.pointer.at = Point{1500, 900};  // where the pointer has gone since
        rig.pointer.down = false;
        ASSERT_TRUE(pin_begin_drag(app(), c.from_dock)) << c.name;
        const auto s = app().drag_session_get();
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->grab.x, c.press.x - c.window.x) << c.name;
        EXPECT_EQ(s->grab.y, c.press.y - c.window.y) << c.name;
        rig.poll();  // the first poll finds the button up: the release
        EXPECT_FALSE(app().drag_session_get()) << c.name;
        EXPECT_EQ(stored(db, config_key::kPinMode), c.mode) << c.name;
    }
    // Without a record the pointer at the call is the press, and a button that is up has not
    // been pressed yet: the session waits for its press.
    store(db, config_key::kPinMode, "expanded");
    rig.window.pos = {1000, 100};
    rig.window.press.reset();
    rig.pointer.at = Point{1010, 105};
    ASSERT_TRUE(pin_begin_drag(app(), false));
    EXPECT_EQ(app().drag_session_get()->grab.x, 10);
    rig.poll();
    EXPECT_TRUE(app().drag_session_get());
}

TEST_F(PinDrag, PulledOffTheEdgeTheStripBecomesAFreeClampedCard) {
    store(db, config_key::kPinMode, "docked_left");
    rig.window.pos = {-18, 400};
    rig.pointer.at = Point{20, 450};
    ASSERT_TRUE(pin_begin_drag(app(), true));
    rig.press({20, 450});
    rig.move({20 + 33, 450});
    const auto s = app().drag_session_get();
    EXPECT_FALSE(s->side);
    EXPECT_FALSE(s->from_dock);
    EXPECT_EQ(rig.window.pos.x, 15);
    rig.release();
    EXPECT_EQ(stored(db, config_key::kPinMode), "expanded");
    EXPECT_EQ(stored(db, config_key::kPinPosX), "15");
}

TEST_F(PinDrag, CancelGoesBackAndStoresNothing) {
    begin_card_drag();
    rig.press({1010, 105});
    rig.move({610, 405});
    const PinState s = pin_cancel_drag(app());
    EXPECT_EQ(s.mode, PinMode::Expanded);
    EXPECT_EQ(rig.window.pos.x, 1000);
    EXPECT_EQ(rig.window.pos.y, 100);
    EXPECT_FALSE(stored(db, config_key::kPinPosX));
    rig.release();
    EXPECT_TRUE(rig.followers.empty());
    EXPECT_EQ(rig.window.emitted("pin-window-state-changed").size(), 1u) << "ended once";
    // A later end finds no session and answers the stored state.
    EXPECT_EQ(pin_end_drag(app()).drag_session_id, 1u);
}

TEST_F(PinDrag, ASecondBeginReplacesTheSession) {
    begin_card_drag();
    rig.press({1010, 105});
    begin_card_drag();
    EXPECT_EQ(app().drag_session_get()->id, 2u);
    rig.move({610, 405});
    EXPECT_EQ(rig.followers.size(), 1u) << "the first follower ended silently";
    EXPECT_EQ(rig.followers[0]->id(), 2u);
    EXPECT_EQ(pin_state_load(app()).drag_session_id, 2u);
}

TEST_F(PinDrag, HidingDuringADragEndsItWithoutSaving) {
    begin_card_drag();
    rig.press({1010, 105});
    // A step already queued when the window is hidden finds no session.
    rig.pointer.at = Point{610, 405};
    (void)rig.followers[0]->poll([](auto) {});
    pin_hide(app());
    rig.window.queue.pump();
    EXPECT_EQ(rig.window.pos.x, 1000) << "the queued step did nothing";
    rig.poll();
    EXPECT_TRUE(rig.followers.empty());
    EXPECT_EQ(rig.window.queue.pump(), 0u) << "the follower posted nothing";
    EXPECT_EQ(stored(db, config_key::kPinVisible), "0");
    EXPECT_FALSE(stored(db, config_key::kPinMode));
    EXPECT_EQ(pin_end_drag(app()).mode, PinMode::Expanded);
}

TEST_F(PinDrag, RefusedWhenHiddenOrWhenNoFollowerCanStart) {
    rig.window.visible = false;
    EXPECT_FALSE(pin_begin_drag(app(), false));
    EXPECT_FALSE(app().drag_session_get());
    rig.window.visible = true;
    rig.refuse_threads = true;
    rig.pointer.at = Point{1010, 105};
    EXPECT_FALSE(pin_begin_drag(app(), false));
    EXPECT_FALSE(app().drag_session_get()) << "no session is left that nothing would end";
}

TEST_F(PinDrag, GrabOffsetStaysInsideTheCard) {
    struct Case {
        std::optional<Point> cursor;
        Point grab;
    } cases[] = {
        {Point{1010, 105}, {10, 5}},
        {Point{990, 105}, {0, 5}},
        {Point{2000, 2000}, {307, 261}},
        {std::nullopt, {154, 131}},
    };
    for (const auto& c : cases) {
        rig.pointer.at = c.cursor;
        ASSERT_TRUE(pin_begin_drag(app(), false));
        EXPECT_EQ(app().drag_session_get()->grab.x, c.grab.x);
        EXPECT_EQ(app().drag_session_get()->grab.y, c.grab.y);
    }
}

TEST_F(PinDrag, CoalescedStepsApplyOnlyTheNewestPoint) {
    begin_card_drag();
    rig.press({1010, 105});
    rig.window.moves.clear();
    for (int x : {700, 710, 720}) {
        rig.pointer.at = Point{x, 405};
        (void)rig.followers[0]->poll([](auto) {});
    }
    rig.window.queue.pump();
    ASSERT_EQ(rig.window.moves.size(), 1u);
    EXPECT_EQ(rig.window.moves[0].x, 710);
}

}  // namespace
}  // namespace fennimar
