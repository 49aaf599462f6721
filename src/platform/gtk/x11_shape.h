#pragma once
// A window's visible outline on the X server (the SHAPE extension): where the window cannot be
// transparent, the desktop shows through everywhere outside it, compositor or not.

#include <optional>

#include "runtime/shell.h"

typedef struct _GdkWindow GdkWindow;

namespace fennimar {

// Only `area` (logical px from the window's top left, rounded corners included) shows; none:
// the whole window. False where the window is not an X window.
bool x11_shape_set(GdkWindow* window, std::optional<RoundedRect> area);

}  // namespace fennimar
