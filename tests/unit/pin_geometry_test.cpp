/*
 * Checks the pixel arithmetic of the pin window against tables of inputs and expected results,
 * without a window or a database. Logical lengths are scaled to pixels, and card size, docking,
 * clamping and edge detection build on that. Two rectangles matter throughout: the window, and the
 * smaller visible card set inside it by 18 left and right, 12 at the top and 24 at the bottom at
 * scale 1.
 */
#include "pin/geometry.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace fennimar {
namespace {

MonitorInfo monitor(std::string name, Rect bounds, Rect work, double scale = 1.0) {
    return {std::move(name), bounds, work, scale};
}

// Halves round up: 18 × 1.25 = 22.5 gives 23. A zero, negative or non-finite scale counts as 1,
// and a product beyond the int32 range stops at 2147483647.
TEST(PinGeometry, ScaleRule) {
    struct Case {
        double n, s;
        std::int32_t px;
    } cases[] = {
        {18, 1, 18},        {18, 1.25, 23},   {24, 1.5, 36},      {12, 1.25, 15},
        {18, 0, 18},        {18, -2, 18},     {18, NAN, 18},      {18, INFINITY, 18},
        {10, 1.25, 13},     {2.5, 1, 3},      {1e12, 1, 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(scaled_px(c.n, c.s), c.px) << c.n << " x " << c.s;
    const CardInsets in = card_insets(1.5);
    EXPECT_EQ(in.left, 27);
    EXPECT_EQ(in.right, 27);
    EXPECT_EQ(in.top, 18);
    EXPECT_EQ(in.bottom, 36);
}

TEST(PinGeometry, MonitorKeysAndLookup) {
    // The first monitor has no name, so its key is built from its bounds: the last part is the
    // full height 1080, not the work area's 1040.
    const std::vector<MonitorInfo> list = {
        monitor("", {-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}),
        monitor("HDMI-1", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.25),
    };
    EXPECT_EQ(monitor_key_format(list[0]), "-1920:0:1920:1080");
    EXPECT_EQ(monitor_key_format(list[1]), "HDMI-1");

    const MonitorSet with_primary{list, 1};
    const MonitorSet no_primary{list, std::nullopt};
    struct Case {
        const MonitorSet* set;
        std::optional<std::string_view> key;
        std::string expect;  // key of the answer
    } cases[] = {
        {&with_primary, "-1920:0:1920:1080", "-1920:0:1920:1080"},
        {&with_primary, "HDMI-1", "HDMI-1"},
        {&with_primary, "hdmi-1", "HDMI-1"},  // no match: primary
        {&with_primary, "DP-9", "HDMI-1"},    // unplugged: primary
        {&with_primary, "", "HDMI-1"},
        {&with_primary, std::nullopt, "HDMI-1"},
        {&no_primary, "DP-9", "-1920:0:1920:1080"},  // no primary: the first
    };
    for (const auto& c : cases) {
        auto m = monitor_find_by_key(*c.set, c.key);
        ASSERT_TRUE(m) << c.key.value_or("<none>");
        EXPECT_EQ(monitor_key_format(*m), c.expect) << c.key.value_or("<none>");
    }
    EXPECT_FALSE(monitor_find_by_key(MonitorSet{}, "HDMI-1"));

    // Left and top edges belong to a monitor, right and bottom edges do not, so x = 0 is on HDMI-1
    // although the first monitor ends there.
    EXPECT_EQ(monitor_key_format(*monitor_at_point(list, -1, 5)), "-1920:0:1920:1080");
    EXPECT_EQ(monitor_key_format(*monitor_at_point(list, 0, 0)), "HDMI-1");
    EXPECT_FALSE(monitor_at_point(list, 2560, 0)) << "the right edge is outside";
    EXPECT_FALSE(monitor_at_point(list, 10, 1440));
}

// The width is 308 at the monitor's scale, whatever the outer width: 308 × 1.25 = 385. The logical
// height is the recorded one, else the outer height divided by the window's own scale, else 360,
// and is then scaled too: a recorded 226 at 1.5 gives 339. A height of 0 still yields 1 pixel.
TEST(PinGeometry, CardSize) {
    struct Case {
        std::optional<double> recorded;
        std::optional<Size> outer;
        std::optional<double> window_scale;
        double scale;
        Size expect;
    } cases[] = {
        {std::nullopt, Size{300, 450}, 1.25, 1.25, {385, 450}},
        {std::nullopt, std::nullopt, std::nullopt, 1.0, {308, 360}},
        {std::nullopt, Size{300, 400}, NAN, 2.0, {616, 400}},  // unusable own scale: the monitor's
        {226.0, Size{300, 999}, 1.0, 1.5, {462, 339}},          // a recorded height wins
        {0.0, std::nullopt, std::nullopt, 1.0, {308, 1}},
        {120.0, std::nullopt, std::nullopt, NAN, {308, 120}},
    };
    for (const auto& c : cases) {
        const Size s = card_size_compute(c.recorded, c.outer, c.window_scale, c.scale);
        EXPECT_EQ(s.width, c.expect.width);
        EXPECT_EQ(s.height, c.expect.height);
    }
}

TEST(PinGeometry, DockPositionAndRatio) {
    const Rect area{0, 0, 1920, 1040};
    const CardInsets in{};  // 18, 18, 12, 24
    struct Case {
        DockSide side;
        Rect area;
        std::uint32_t w, h;
        double ratio;
        std::optional<Point> expect;
    } cases[] = {
        {DockSide::Left, area, 308, 262, 0.0, Point{-18, -12}},
        {DockSide::Left, area, 308, 262, 1.0, Point{-18, 1040 - 226 - 12}},
        {DockSide::Right, area, 308, 262, 0.5, Point{1920 + 18 - 308, 407 - 12}},
        {DockSide::Left, area, 308, 262, NAN, Point{-18, 407 - 12}},
        {DockSide::Left, area, 308, 262, 7.0, Point{-18, 814 - 12}},
        {DockSide::Left, {100, 50, 800, 100}, 308, 400, 0.3, Point{82, 38}},  // taller than area
        {DockSide::Left, {0, 0, 0, 1000}, 308, 262, 0.5, std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = dock_position_compute(c.side, c.area, c.w, c.h, c.ratio, in);
        // Ends the test on a mismatch, so a present answer below has an expectation to
        // dereference.
        ASSERT_EQ(p.has_value(), c.expect.has_value());
        if (p) {
            EXPECT_EQ(p->x, c.expect->x);
            EXPECT_EQ(p->y, c.expect->y);
        }
    }
    // The ratio is the inverse of the vertical placement.
    EXPECT_DOUBLE_EQ(dock_ratio_from_y(395, 262, area, 12, 24), 0.5);
    // At y = -12 the visible card starts at the area's top, ratio 0; positions past either end are
    // held to 0 and 1.
    EXPECT_DOUBLE_EQ(dock_ratio_from_y(-12, 262, area, 12, 24), 0.0);
    EXPECT_DOUBLE_EQ(dock_ratio_from_y(5000, 262, area, 12, 24), 1.0);
    EXPECT_DOUBLE_EQ(dock_ratio_from_y(-900, 262, area, 12, 24), 0.0);
    EXPECT_DOUBLE_EQ(dock_ratio_from_y(0, 2000, area, 12, 24), 0.5) << "no room to move";
}

// Across, the window itself stays inside the area, x from 0 to 1920 - 308 = 1612. Down, the
// visible card does, so y runs from -12 to 1040 - 262 + 24 = 802.
TEST(PinGeometry, Clamping) {
    const Rect area{0, 0, 1920, 1040};
    const CardInsets in{};
    struct Case {
        std::int32_t x, y;
        Point expect;
    } cases[] = {
        {-500, -500, {0, -12}},                  // visible card r(18) in from the left
        {5000, 5000, {1920 - 308, 1040 - 262 + 24}},
        {700, 300, {700, 300}},
    };
    for (const auto& c : cases) {
        auto p = card_position_clamp(area, 308, 262, c.x, c.y, in, 1.0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->x, c.expect.x) << c.x;
        EXPECT_EQ(p->y, c.expect.y) << c.y;
    }
    EXPECT_FALSE(card_position_clamp({0, 0, 1920, 0}, 308, 262, 0, 0, in, 1.0));
    // A card wider than the area keeps min_x.
    EXPECT_EQ(card_position_clamp({0, 0, 200, 900}, 308, 262, 90, 0, in, 1.0)->x, 0);
}

// An edge is taken within 10 px but, once it is the previous side, held up to 32, so small moves
// near the threshold do not flip the answer. The visible right edge is x + 308 - 18: 1620 gives
// 1910.
TEST(PinGeometry, SideDetection) {
    const Rect area{0, 0, 1920, 1040};
    const CardInsets in{};
    using S = std::optional<DockSide>;
    const S none;
    struct Case {
        std::int32_t x;  // window x; the visible card starts at x + 18
        S previous;
        Rect area;
        double scale;
        S expect;
    } cases[] = {
        {-8, none, area, 1, DockSide::Left},    // visible edge at 10: enters
        {-7, none, area, 1, none},              // 11 away
        {-300, none, area, 1, DockSide::Left},  // beyond the edge counts as near
        {1620, none, area, 1, DockSide::Right},  // visible right edge 10 from the area's
        {1619, none, area, 1, none},
        {14, DockSide::Left, area, 1, DockSide::Left},   // 32 away: still held
        {15, DockSide::Left, area, 1, none},             // 33 away: leaves
        {1920 - 308 + 18 - 32, DockSide::Right, area, 1, DockSide::Right},
        {1920 - 308 + 18 - 33, DockSide::Right, area, 1, none},
        {-3, none, area, 1.5, DockSide::Left},  // r(10) = 15 at 1.5
        {-2, none, area, 1.5, none},
        // A work area barely wider than the card: both edges near.
        {-18 + 3, none, {0, 0, 280, 900}, 1, DockSide::Left},   // 3 from left, 5 from right
        {-18 + 5, none, {0, 0, 280, 900}, 1, DockSide::Right},  // 5 from left, 3 from right
        {-18 + 4, none, {0, 0, 280, 900}, 1, DockSide::Left},   // a tie goes left
        {-300, DockSide::Right, area, 1, DockSide::Left},       // dropped right onto the left edge
        {0, none, {0, 0, 0, 0}, 1, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dock_side_detect(c.x, 308, c.area, in, c.previous, c.scale), c.expect)
            << "x=" << c.x << " scale=" << c.scale;
    }
}

// The default corner is the work area's top right, 24 in from both edges, so 36 at scale 1.5.
// Without a size the width counts as 300.
TEST(PinGeometry, DefaultAndSavedPlacement) {
    const MonitorInfo primary = monitor("", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5);
    const Point p = default_card_position(primary, Size{462, 540});
    EXPECT_EQ(p.x, 1920 - 462 - 36);
    EXPECT_EQ(p.y, 36);
    EXPECT_EQ(default_card_position(primary, std::nullopt).x, 1920 - 300 - 36);

    // A saved position is usable when the window's centre is on a monitor: -100 + 308 / 2 = 54 is,
    // -160 + 154 = -6 is not.
    const std::vector<MonitorInfo> list = {primary};
    struct Case {
        Point saved;
        std::optional<Size> outer;
        bool usable;
    } cases[] = {
        {{100, 100}, Size{308, 262}, true},
        {{-100, 50}, Size{308, 262}, true},    // corner off, centre on
        {{-160, 50}, Size{308, 262}, false},   // centre at -6
        {{-149, -179}, std::nullopt, true},     // fallback halves 150 × 180
        {{-151, 10}, std::nullopt, false},
        {{5000, 5000}, Size{308, 262}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saved_position_usable(list, c.saved, c.outer), c.usable)
            << c.saved.x << "," << c.saved.y;

    // The whole text must be the number, and 2147483648 is one past the int32 maximum.
    struct Text {
        const char* s;
        std::optional<std::int32_t> v;
    } texts[] = {{"100", 100}, {"-20", -20}, {" 100", std::nullopt}, {"100 ", std::nullopt},
                 {"", std::nullopt}, {"1e3", std::nullopt}, {"2147483648", std::nullopt}};
    for (const auto& t : texts) EXPECT_EQ(i32_parse_exact(t.s), t.v) << t.s;
}

}  // namespace
}  // namespace fennimar
