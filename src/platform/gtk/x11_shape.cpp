#include "platform/gtk/x11_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fennimar {
namespace {

XRectangle scaled(int x, int y, int w, int h, int k) {
    return {static_cast<short>(x * k), static_cast<short>(y * k), static_cast<unsigned short>(w * k),
            static_cast<unsigned short>(h * k)};
}

// Bands from top to bottom, as the server wants them: each corner row is inset to where the arc
// crosses the row's middle.
void rows(const RoundedRect& a, int k, std::vector<XRectangle>& out) {
    const int x = a.rect.x;
    const int y = a.rect.y;
    const int w = std::clamp(a.rect.width, 1, 0x3fff);
    const int h = std::clamp(a.rect.height, 1, 0x3fff);
    const int r = std::clamp(a.radius, 0, std::min(w, h) / 2);
    std::vector<int> inset(r);
    for (int i = 0; i < r; ++i) {
        const double dy = r - i - 0.5;
        inset[i] = static_cast<int>(std::lround(r - std::sqrt(double(r) * r - dy * dy)));
    }
    for (int i = 0; i < r; ++i) out.push_back(scaled(x + inset[i], y + i, w - 2 * inset[i], 1, k));
    if (h > 2 * r) out.push_back(scaled(x, y + r, w, h - 2 * r, k));
    for (int i = r - 1; i >= 0; --i) out.push_back(scaled(x + inset[i], y + h - 1 - i, w - 2 * inset[i], 1, k));
}

}  // namespace

bool x11_shape_set(GdkWindow* window, std::optional<std::span<const RoundedRect>> areas) {
    if (!window || !GDK_IS_X11_WINDOW(window)) return false;
    // Straight to the server: GDK's own shape call did not always reach it for a shown toplevel.
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window id = GDK_WINDOW_XID(window);
    if (!areas) {
        XShapeCombineMask(display, id, ShapeBounding, 0, 0, None, ShapeSet);
        return true;
    }
    const int k = std::max(1, gdk_window_get_scale_factor(window));
    std::vector<XRectangle> bands;
    for (const RoundedRect& a : *areas) rows(a, k, bands);
    // One rectangle's bands come sorted; several may overlap.
    XShapeCombineRectangles(display, id, ShapeBounding, 0, 0, bands.data(), static_cast<int>(bands.size()),
                            ShapeSet, areas->size() > 1 ? Unsorted : YXBanded);
    return true;
}

}  // namespace fennimar
