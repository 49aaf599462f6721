#pragma once
// Where the tray menu window opens beside the right click that asked for it.

#include <cstdint>
#include <optional>

namespace fennimar {

struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPoint&) const = default;
};

// A monitor's top-left corner and width in physical pixels.
struct MonitorEdges {
    double x = 0;
    double y = 0;
    double width = 0;
};

// Rounds half away from zero and limits to the signed 32-bit range; not-a-number becomes 0.
std::int32_t round_to_i32(double v);

// Top-left corner of the tray menu window in physical pixels. The click (x, y) is in physical
// pixels, the page-reported size (w, h) in logical pixels including the page's transparent margin
// (12 above, 18 at the sides, 24 below), scale is the window's scale factor. The card's right edge
// lands on the click and its bottom 4 logical px above it; on a monitor the window is kept from
// leaving its left and right edges (the right edge wins) and flips below the click when the card
// would start above the top edge.
PhysicalPoint tray_menu_position(double x, double y, double w, double h, double scale,
                                 std::optional<MonitorEdges> monitor);

}  // namespace fennimar
