#pragma once
// Where the pin window goes when it is shown, docked, undocked or moved by someone else.

#include <optional>
#include <string_view>

#include "pin/state.h"

namespace fennimar {

// Monitor lookups through the window (none when the list cannot be read).
std::optional<MonitorInfo> pin_monitor_find_by_key(PinApp& app, std::optional<std::string_view> key);
std::optional<MonitorInfo> pin_monitor_at_point(PinApp& app, Point p);
std::optional<MonitorInfo> pin_monitor_primary(PinApp& app);
std::optional<MonitorInfo> dock_monitor_find(PinApp& app, std::optional<std::string_view> key,
                                             std::optional<Point> point);
// The card's physical size for a scale, from the recorded height or the window's.
Size pin_card_size(PinApp& app, double scale);

// Size and position in one step (falling back to size, then position), announced as our own.
bool pin_bounds_set(PinApp& app, Size size, Point p);
// Position only when the size already matches.
bool pin_bounds_apply(PinApp& app, Size size, Point p);
// Docks the window on `side` of `m` at `ratio`; the position applied.
std::optional<Point> pin_dock_apply(PinApp& app, DockSide side, const MonitorInfo& m, double ratio);
// Card modes: the saved corner when a monitor holds it, else the primary's top-right corner.
void pin_place_on_show(PinApp& app);
// Puts the card just inside the edge it was docked to and saves that corner.
void pin_card_place_from_dock(PinApp& app, const PinState& state);
void pin_show(PinApp& app);
// Leaves the dock as a card in `mode`; without one, collapsed stays collapsed, else expanded.
PinState pin_undock(PinApp& app, std::optional<PinMode> mode = std::nullopt);
// A Moved event of the window (outer position).
void pin_moved_handle(PinApp& app, Point p);

}  // namespace fennimar
