#pragma once
// Where the pin window stands: monitor keys and lookup, the logical-to-physical scale rule,
// the card's size, docked and clamped positions and edge snapping. Pure functions over
// physical pixels of the virtual desktop (y downwards); nothing here touches a window.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/arg_enums.h"
#include "runtime/shell.h"

namespace fennimar {

// Design lengths in logical pixels.
namespace pin_len {
inline constexpr double kCardWidth = 308;
inline constexpr double kSideMargin = 18;
inline constexpr double kTopMargin = 12;
inline constexpr double kBottomMargin = 24;
inline constexpr double kStripWidth = 52;  // the docked strip, inside the margins
inline constexpr double kCornerRadius = 12;
inline constexpr int kFallbackWidth = 300;  // physical, when the outer size cannot be read
inline constexpr int kFallbackHeight = 360;
}  // namespace pin_len

// The transparent margins of the card window around the visible card (physical px).
struct CardInsets {
    std::int32_t left = 18;
    std::int32_t right = 18;
    std::int32_t top = 12;
    std::int32_t bottom = 24;
};

// A monitor's usable scale: finite and positive, else 1.
double scale_usable(double s);
// round(n × s) half away from zero into i32, never below 0; NaN gives 0.
std::int32_t scaled_px(double n, double s);
// Clamps a 64-bit value or a double into the i32 range (NaN gives 0).
std::int32_t clamp_i32(std::int64_t v);
std::int32_t clamp_i32_f(double v);
// round(v) clamped into 1..u32 max (for window sizes).
std::uint32_t size_px(double v);

CardInsets card_insets(double scale);

// The monitor's name, or "x:y:width:height" of its full rectangle when it has none.
std::string monitor_key_format(const MonitorInfo& m);

// The monitors as the window shell reports them, with which one is primary.
struct MonitorSet {
    std::span<const MonitorInfo> list;
    std::optional<std::size_t> primary;  // index into list
};

// First monitor whose key equals `key` byte for byte; with no key, an empty one or no match:
// the primary, else the first monitor, else none.
std::optional<MonitorInfo> monitor_find_by_key(const MonitorSet& set,
                                               std::optional<std::string_view> key);
// First monitor whose full rectangle contains the point.
std::optional<MonitorInfo> monitor_at_point(std::span<const MonitorInfo> list, std::int32_t x,
                                            std::int32_t y);

// Physical card size for `scale`: 308 logical wide; tall as the recorded logical height, or as
// the window's outer height (360 unread) over its own scale (else `scale`).
Size card_size_compute(std::optional<double> recorded_height, std::optional<Size> outer,
                       std::optional<double> window_scale, double scale);

// The docked strip inside the card window, `height` tall (logical px from the window's top left):
// within the margins, on the window's side nearer the edge it is docked to.
RoundedRect dock_strip_area(DockSide side, double height);

// The docked position whose visible card touches `side` of `area`, at vertical ratio 0..1.
std::optional<Point> dock_position_compute(DockSide side, const Rect& area, std::uint32_t w,
                                           std::uint32_t h, double ratio, const CardInsets& in);
// Inverse of the vertical part of dock_position_compute; 0.5 when the card fills the area.
double dock_ratio_from_y(std::int32_t y, std::uint32_t h, const Rect& area, std::int32_t top,
                         std::int32_t bottom);
// Keeps the visible card inside `area`, with r(18) from both side edges.
std::optional<Point> card_position_clamp(const Rect& area, std::uint32_t w, std::uint32_t h,
                                         std::int32_t x, std::int32_t y, const CardInsets& in,
                                         double scale);
// The edge a card at x snaps to: enters within r(10), leaves beyond r(32); nearer edge wins,
// a tie goes left.
std::optional<DockSide> dock_side_detect(std::int32_t x, std::uint32_t width, const Rect& area,
                                         const CardInsets& in, std::optional<DockSide> previous,
                                         double scale);

// Top-right corner of the primary work area, r(24) in from both edges.
Point default_card_position(const MonitorInfo& primary, std::optional<Size> outer);
// A saved corner is used when a monitor holds it, or holds its centre (corner + half the
// outer size, 150 × 180 unread).
bool saved_position_usable(std::span<const MonitorInfo> list, Point saved,
                           std::optional<Size> outer);
// A decimal i32 exactly as stored: optional sign, digits, nothing else.
std::optional<std::int32_t> i32_parse_exact(std::string_view s);

}  // namespace fennimar
