/*
 * Pure calculations that turn lengths, scales, monitors and work areas into window sizes and
 * positions; nothing here touches a window or keeps state. Unusable scales and ratios fall back to
 * defaults, and positions are added up in 64 bits and clamped to int32 at the end. The docked
 * position and the ratio read back from it are inverses, apart from rounding and clamping, as long
 * as the card leaves free height.
 */
#include "pin/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/digits.h"

namespace fennimar {
namespace {

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();

// Sizes are u32; the arithmetic of positions caps them at the i32 range.
std::int64_t capped(std::uint32_t v) {
    return std::min<std::int64_t>(v, kI32Max);
}

// Right and bottom edges are outside, so of two adjoining monitors only one claims the shared
// edge: x = 1920 is not on a monitor that starts at 0 and is 1920 wide.
bool contains(const Rect& r, std::int64_t x, std::int64_t y) {
    return r.x <= x && x < std::int64_t{r.x} + r.width && r.y <= y &&
           y < std::int64_t{r.y} + r.height;
}

}  // namespace

double scale_usable(double s) {
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max));
}

// Casting a double beyond the int range is undefined, so NaN and both ends are answered before the
// cast. Values between are cut toward zero: -2.7 gives -2.
std::int32_t clamp_i32_f(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(kI32Max)) return static_cast<std::int32_t>(kI32Max);
    if (v <= static_cast<double>(kI32Min)) return static_cast<std::int32_t>(kI32Min);
    return static_cast<std::int32_t>(v);
}

// Halves round away from zero, so 10 at scale 1.25 is 12.5 and gives 13; a negative length gives
// 0.
std::int32_t scaled_px(double n, double s) {
    return std::max(0, clamp_i32_f(std::round(n * scale_usable(s))));
}

// Never 0: 0.4 rounds to 0 and gives 1. The upper test has to precede the cast, which is undefined
// out of range.
std::uint32_t size_px(double v) {
    const double r = std::round(v);
    if (!(r >= 1)) return 1;  // NaN too
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

CardInsets card_insets(double scale) {
    return {scaled_px(pin_len::kSideMargin, scale), scaled_px(pin_len::kSideMargin, scale),
            scaled_px(pin_len::kTopMargin, scale), scaled_px(pin_len::kBottomMargin, scale)};
}

// A named monitor keeps its key when its bounds change; an unnamed one, with a key such as
// 0:0:1920:1080, does not.
std::string monitor_key_format(const MonitorInfo& m) {
    if (!m.name.empty()) return m.name;
    return std::to_string(m.bounds.x) + ":" + std::to_string(m.bounds.y) + ":" +
           std::to_string(m.bounds.width) + ":" + std::to_string(m.bounds.height);
}

// A key that matches nothing counts like no key, so the result may be another monitor than the one
// asked for; only an empty list gives none.
std::optional<MonitorInfo> monitor_find_by_key(const MonitorSet& set,
                                               std::optional<std::string_view> key) {
    if (key && !key->empty()) {
        for (const auto& m : set.list) {
            if (monitor_key_format(m) == *key) return m;
        }
    }
    if (set.primary && *set.primary < set.list.size()) return set.list[*set.primary];
    if (!set.list.empty()) return set.list.front();
    return std::nullopt;
}

std::optional<MonitorInfo> monitor_at_point(std::span<const MonitorInfo> list, std::int32_t x,
                                            std::int32_t y) {
    for (const auto& m : list) {
        // Tests the full bounds, not the work area, so a point over a taskbar still finds its
        // monitor.
        if (contains(m.bounds, x, y)) return m;
    }
    return std::nullopt;
}

Size card_size_compute(std::optional<double> recorded_height, std::optional<Size> outer,
                       std::optional<double> window_scale, double scale) {
    const double s = scale_usable(scale);
    double h = 0;
    if (recorded_height) {
        h = *recorded_height;
    } else {
        const double outer_h = outer ? outer->height : pin_len::kFallbackHeight;
        const double ws =
            window_scale && std::isfinite(*window_scale) && *window_scale > 0 ? *window_scale : s;
        // Back to unscaled height by the window's own scale, then up by the target's: 600 at
        // window scale 1.5 is 400, which makes 800 at scale 2.
        h = outer_h / ws;
    }
    // Size carries int: a u32 beyond the i32 range never fits a real window anyway.
    return {static_cast<int>(std::min<std::int64_t>(size_px(pin_len::kCardWidth * s), kI32Max)),
            static_cast<int>(std::min<std::int64_t>(size_px(h * s), kI32Max))};
}

RoundedRect dock_strip_area(DockSide side, double height) {
    using namespace pin_len;
    const double x = side == DockSide::Left ? kSideMargin : kCardWidth - kSideMargin - kStripWidth;
    // Clamped before rounding so that the result fits an int; a height that is not finite gives 1.
    const int h = std::isfinite(height) ? static_cast<int>(std::lround(std::clamp(height, 1.0, 1e6))) : 1;
    return {Rect{static_cast<int>(x), static_cast<int>(kTopMargin), static_cast<int>(kStripWidth), h},
            static_cast<int>(kCornerRadius)};
}

// Puts the visible card, which is the window less its insets, flush with the edge, so the window
// itself hangs over. Area from 0 and 1920 wide, window 400, insets 20: x is -20 on the left and
// 1540 on the right.
std::optional<Point> dock_position_compute(DockSide side, const Rect& area, std::uint32_t w,
                                           std::uint32_t h, double ratio, const CardInsets& in) {
    if (area.width < 1 || area.height < 1) return std::nullopt;
    const std::int64_t x = side == DockSide::Left
                               ? std::int64_t{area.x} - in.left
                               : std::int64_t{area.x} + area.width + in.right - capped(w);
    const std::int64_t visible = std::max<std::int64_t>(0, capped(h) - in.top - in.bottom);
    const std::int64_t free = std::max<std::int64_t>(0, area.height - visible);
    const double r = std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 0.5;
    // The ratio divides the free height: area 1000 high, visible card 600, ratio 0.5 put the
    // visible top 200 below the area's top, and the window top another in.top higher.
    const std::int64_t y =
        std::int64_t{area.y} + static_cast<std::int64_t>(std::round(r * free)) - in.top;
    return Point{clamp_i32(x), clamp_i32(y)};
}

double dock_ratio_from_y(std::int32_t y, std::uint32_t h, const Rect& area, std::int32_t top,
                         std::int32_t bottom) {
    const std::int64_t visible = std::max<std::int64_t>(0, capped(h) - top - bottom);
    const std::int64_t free = area.height - visible;
    // A card that fills the area leaves nothing to divide by and counts as centred. With 400 free
    // and the visible top 100 down, the ratio is 0.25.
    if (free <= 0) return 0.5;
    const double r = static_cast<double>(std::int64_t{y} + top - area.y) / static_cast<double>(free);
    return std::isfinite(r) ? std::clamp(r, 0.0, 1.0) : 0.5;
}

std::optional<Point> card_position_clamp(const Rect& area, std::uint32_t w, std::uint32_t h,
                                         std::int32_t x, std::int32_t y, const CardInsets& in,
                                         double scale) {
    if (area.width < 1 || area.height < 1) return std::nullopt;
    const std::int64_t m = scaled_px(pin_len::kSideMargin, scale);
    const std::int64_t min_x = std::int64_t{area.x} + m - in.left;
    // The max keeps the bounds in order, as std::clamp requires, when the card is larger than the
    // area; it then stays at the left or top limit.
    const std::int64_t max_x =
        std::max(min_x, std::int64_t{area.x} + area.width - capped(w) - m + in.right);
    const std::int64_t min_y = std::int64_t{area.y} - in.top;
    const std::int64_t max_y =
        std::max(min_y, std::int64_t{area.y} + area.height - capped(h) + in.bottom);
    return Point{clamp_i32(std::clamp<std::int64_t>(x, min_x, max_x)),
                 clamp_i32(std::clamp<std::int64_t>(y, min_y, max_y))};
}

// Catching an edge takes 10 scaled pixels, letting go more than 32, so the card does not flicker
// at the threshold: 20 pixels away, a free card stays free and a docked one docked. Distances are
// those of the visible card, without insets.
std::optional<DockSide> dock_side_detect(std::int32_t x, std::uint32_t width, const Rect& area,
                                         const CardInsets& in, std::optional<DockSide> previous,
                                         double scale) {
    if (area.width < 1 || area.height < 1) return std::nullopt;
    const std::int64_t enter = scaled_px(10, scale);
    const std::int64_t leave = scaled_px(32, scale);
    const std::int64_t l = std::int64_t{x} + in.left;
    const std::int64_t r = std::int64_t{x} + capped(width) - in.right;
    const std::int64_t a = area.x;
    const std::int64_t b = std::int64_t{area.x} + area.width;
    auto near_left = [&](std::int64_t d) { return l <= a + d; };
    auto near_right = [&](std::int64_t d) { return r >= b - d; };
    if (!previous) {
        const bool nl = near_left(enter);
        const bool nr = near_right(enter);
        // In an area so narrow that both edges are in reach the nearer one wins, and a tie goes
        // left.
        if (nl && nr) return std::abs(l - a) > std::abs(b - r) ? DockSide::Right : DockSide::Left;
        if (nl) return DockSide::Left;
        if (nr) return DockSide::Right;
        return std::nullopt;
    }
    if (*previous == DockSide::Left) {
        // The side already held is asked first, so it wins even when the other edge is in reach
        // too.
        if (near_left(leave)) return DockSide::Left;
        return near_right(enter) ? std::optional(DockSide::Right) : std::nullopt;
    }
    if (near_right(leave)) return DockSide::Right;
    return near_left(enter) ? std::optional(DockSide::Left) : std::nullopt;
}

// The top right corner of the work area, with the same scaled inset from both edges.
Point default_card_position(const MonitorInfo& primary, std::optional<Size> outer) {
    const std::int64_t w = outer ? outer->width : pin_len::kFallbackWidth;
    const std::int64_t inset = scaled_px(pin_len::kBottomMargin, primary.scale);
    const Rect& wa = primary.work_area;
    return {clamp_i32(std::int64_t{wa.x} + wa.width - w - inset),
            clamp_i32(std::int64_t{wa.y} + inset)};
}

bool saved_position_usable(std::span<const MonitorInfo> list, Point saved,
                           std::optional<Size> outer) {
    const std::int64_t hw = outer ? outer->width / 2 : pin_len::kFallbackWidth / 2;
    const std::int64_t hh = outer ? outer->height / 2 : pin_len::kFallbackHeight / 2;
    // Either the corner or the window's middle on a monitor is enough, so a card hanging over the
    // left edge keeps its place: x = -50 with width 400 has its middle at 150.
    if (monitor_at_point(list, saved.x, saved.y)) return true;
    return monitor_at_point(list, clamp_i32(saved.x + hw), clamp_i32(saved.y + hh)).has_value();
}

std::optional<std::int32_t> i32_parse_exact(std::string_view s) {
    return decimal_parse<std::int32_t>(s);
}

}  // namespace fennimar
