/*
 * Checks the decisions behind the tray icon and the windows as plain functions from values to a
 * result, without opening a window. A click's position, the menu's size and the scale give the
 * menu window's place; the kind, button and state of a tray event give an action; a window's label
 * and the close setting decide what closing does. The command line decides whether the program was
 * started automatically. Most checks are tables, where a new rule needs a new row.
 */
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "app/launch_args.h"
#include "app/window_policy.h"
#include "tray/placement.h"
#include "tray/tooltip.h"
#include "tray/tray_event.h"

namespace fennimar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Converting a double outside this range, or a NaN, to an integer is undefined in C++, so the
// position has to be bounded before it is converted.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct PlacementCase {
    const char* name;
    double x, y, w, h, scale;
    // Without a monitor the position is neither clamped nor flipped, so it may be negative.
    std::optional<MonitorEdges> monitor;
    PhysicalPoint expected;
};

// Before clamping, the rows follow x - (w - 18) * scale and y - (h - 20) * scale. The first gives
// 1900 - 258 = 1642 and 1040 - 216 = 824; at scale 1.5, 100 - 387 = -287 and 10 - 324 = -314. The
// flipped row gives 10 - 8 * 1.5 = -2. Rounding comes after the sum: 100.5 - 82 = 18.5 becomes 19.
TEST(TrayMenuPosition, Table) {
    // The right-hand bound is 1920 - 276 = 1644, where the infinite click ends up. For the window
    // wider than its monitor the bound is 800 - 900 = -100, which is applied after the left edge
    // and so wins over 0.
    const MonitorEdges full_hd{0, 0, 1920};
    const PlacementCase cases[] = {
        // The card's right edge on the click, its bottom 4 px above it; the right-hand bound
        // (1644) is not reached.
        {"bottom-right click at 1.0", 1900, 1040, 276, 236, 1.0, full_hd, {1642, 824}},
        // Left edge clamps to the monitor, and the card would start above the top: flips below
        // the click, the window's top margin off-screen.
        {"top-left click at 1.5", 100, 10, 276, 236, 1.5, MonitorEdges{0, 0, 1920}, {0, -2}},
        {"no monitor: no clamping", 100, 10, 276, 236, 1.5, std::nullopt, {-287, -314}},
        // Wider than the monitor: the right edge wins over the left edge.
        {"wider than the monitor", 500, 700, 900, 236, 1.0, MonitorEdges{0, 0, 800}, {-100, 484}},
        {"second monitor on the left",
         -20,
         1000,
         276,
         236,
         1.0,
         MonitorEdges{-1920, 0, 1920},
         {-278, 784}},
        // Halves round away from zero in both directions.
        {"half rounds up", 100.5, 300.5, 100, 100, 1.0, std::nullopt, {19, 221}},
        {"negative half rounds down", -100.5, -300.5, 100, 100, 1.0, std::nullopt, {-183, -381}},
        {"just below a half", 100.49, 300.49, 100, 100, 1.0, std::nullopt, {18, 220}},
        {"not a number becomes 0", kNaN, kNaN, 276, 236, 1.0, std::nullopt, {0, 0}},
        {"size not a number", 100, 100, kNaN, kNaN, 1.0, std::nullopt, {0, 0}},
        {"infinite click clamps to i32", kInf, -kInf, 276, 236, 1.0, std::nullopt, {kMax, kMin}},
        {"beyond i32 clamps", 3e9, -3e9, 276, 236, 1.0, std::nullopt, {kMax, kMin}},
        {"infinite click on a monitor", kInf, 500, 276, 236, 1.0, full_hd, {1644, 284}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tray_menu_position(c.x, c.y, c.w, c.h, c.scale, c.monitor), c.expected) << c.name;
    }
}

// Zero and negative counts show the bare name, and large counts are written in full, without a
// cap.
TEST(TrayTooltip, Texts) {
    EXPECT_EQ(tray_tooltip_text(0), "Fennimar");
    EXPECT_EQ(tray_tooltip_text(-3), "Fennimar");
    EXPECT_EQ(tray_tooltip_text(1), "Fennimar · 1 条提醒待关注");
    EXPECT_EQ(tray_tooltip_text(12345), "Fennimar · 12345 条提醒待关注");
}

// A click arrives as a press and a release. Acting on both would toggle the menu twice for one
// right click, so a press gives None.
TEST(TrayEventAction, OnlyReleasesOfLeftAndRightAct) {
    using K = TrayEventKind;
    using B = TrayButton;
    using S = TrayButtonState;
    struct Case {
        K kind;
        B button;
        S state;
        TrayAction expected;
    } cases[] = {
        {K::Click, B::Left, S::Up, TrayAction::ShowMain},
        {K::Click, B::Right, S::Up, TrayAction::ToggleMenu},
        {K::Click, B::Middle, S::Up, TrayAction::None},
        {K::Click, B::Left, S::Down, TrayAction::None},
        {K::Click, B::Right, S::Down, TrayAction::None},
        {K::DoubleClick, B::Left, S::Up, TrayAction::None},
        {K::Enter, B::Left, S::Up, TrayAction::None},
        {K::Move, B::Right, S::Up, TrayAction::None},
        {K::Leave, B::Left, S::Up, TrayAction::None},
    };
    for (const auto& c : cases) {
        TrayEvent e{c.kind, c.button, c.state, 1, 2};
        EXPECT_EQ(tray_event_action(e), c.expected)
            << int(c.kind) << " " << int(c.button) << " " << int(c.state);
    }
}

// The setting matters for main, where false is what makes closing quit. Labels are compared
// exactly: "Main" with false hides instead of quitting.
TEST(CloseRequestAction, FollowsTheLabelAndTheSetting) {
    struct Case {
        const char* label;
        std::optional<bool> close_to_tray;
        CloseAction expected;
    } cases[] = {
        {"main", true, CloseAction::Hide},         {"main", false, CloseAction::Quit},
        {"main", std::nullopt, CloseAction::Hide},  // unreadable setting keeps the program
        {"pin", false, CloseAction::HidePin},      {"quick-capture", false, CloseAction::Hide},
        {"tray-menu", false, CloseAction::Hide},   {"Main", false, CloseAction::Hide},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(close_request_action(c.label, c.close_to_tray), c.expected) << c.label;
    }
}

// The flag must equal a whole argument, at any position, with case respected. The row built with
// length 12 holds the 11 characters of the flag and a NUL, so a comparison that stops at the NUL
// would wrongly accept it. An empty argument list gives false.
TEST(AutostartFlag, ExactWholeArgumentOnly) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        bool expected;
    } cases[] = {
        {{"/usr/bin/fennimar"}, false},
        {{"/usr/bin/fennimar", "--autostart"}, true},
        {{"/usr/bin/fennimar", "x", "--autostart", "y"}, true},
        {{"--autostart"}, true},  // the program path counts too
        {{"/usr/bin/fennimar", "--Autostart"}, false},
        {{"/usr/bin/fennimar", "--AUTOSTART"}, false},
        {{"/usr/bin/fennimar", "-autostart"}, false},
        {{"/usr/bin/fennimar", "--autostart=1"}, false},
        {{"/usr/bin/fennimar", "--autostart "}, false},
        {{"/usr/bin/fennimar", " --autostart"}, false},
        {{"/usr/bin/fennimar", std::string("--autostart\0", 12)}, false},
        {{"/usr/bin/fennimar", "\xff--autostart"}, false},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(args_have_autostart_flag(c.args), c.expected);
    // The test runner itself was not started with the flag.
    EXPECT_FALSE(launched_via_autostart());
}

}  // namespace
}  // namespace fennimar
