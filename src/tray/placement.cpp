#include "tray/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fennimar {

std::int32_t round_to_i32(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);  // halves away from zero
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (r <= lo) return std::numeric_limits<std::int32_t>::min();
    if (r >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

PhysicalPoint tray_menu_position(double x, double y, double w, double h, double s,
                                 std::optional<MonitorEdges> monitor) {
    double left = x - w * s + 18 * s;
    double top = y - 4 * s - h * s + 24 * s;
    if (monitor) {
        // std::clamp would be undefined when the menu is wider than the monitor; the
        // right-hand bound is applied last so that it wins.
        left = std::min(monitor->x + monitor->width - w * s, std::max(left, monitor->x));
        if (top + 12 * s < monitor->y) top = y - 8 * s;
    }
    return {round_to_i32(left), round_to_i32(top)};
}

}  // namespace fennimar
