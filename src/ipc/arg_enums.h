#pragma once
// Enumerations that the pages send as command arguments. They sit here, below the pin window
// whose commands take them, because the argument readers refuse an unknown text before any
// command runs.

#include <optional>
#include <string_view>

namespace fennimar {

// The dock edge: exactly "left" or "right".
enum class DockSide { Left, Right };
// Where a drag starts: exactly "card" or "dock".
enum class DragSource { Card, Dock };

std::string_view to_text(DockSide v);
std::string_view to_text(DragSource v);

std::optional<DockSide> dock_side_parse(std::string_view s);
std::optional<DragSource> drag_source_parse(std::string_view s);

}  // namespace fennimar
