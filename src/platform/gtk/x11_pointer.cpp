#include "platform/gtk/x11_pointer.h"

#include <X11/Xlib.h>

#include <memory>

namespace fennimar {
namespace {

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

struct PointerState {
    int x = 0;
    int y = 0;
    unsigned mask = 0;
};

// X server coordinates are device pixels: the physical pixels the pin logic works in.
std::optional<PointerState> query() {
    thread_local std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display) return std::nullopt;
    Window root = DefaultRootWindow(display.get());
    Window root_ret = 0, child = 0;
    PointerState s;
    int wx = 0, wy = 0;
    if (!XQueryPointer(display.get(), root, &root_ret, &child, &s.x, &s.y, &wx, &wy, &s.mask))
        return std::nullopt;  // on another screen
    return s;
}

}  // namespace

bool X11Pointer::left_down() {
    auto s = query();
    return s && (s->mask & Button1Mask) != 0;
}

std::optional<Point> X11Pointer::cursor() {
    auto s = query();
    if (!s) return std::nullopt;
    return Point{s->x, s->y};
}

}  // namespace fennimar
