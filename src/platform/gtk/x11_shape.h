#pragma once
// A window's visible outline on the X server (the SHAPE extension): where the window cannot be
// transparent, the desktop shows through everywhere outside it, compositor or not.

#include <optional>
#include <span>

#include "runtime/shell.h"

typedef struct _GdkWindow GdkWindow;

namespace fennimar {

// Only `areas` (logical px from the window's top left, rounded corners included) show, nothing
// when there are none; no list: the whole window. False where the window is not an X window.
bool x11_shape_set(GdkWindow* window, std::optional<std::span<const RoundedRect>> areas);

}  // namespace fennimar
