#include "platform/gtk/x11_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <memory>

namespace fennimar {
namespace {

// Warps (XWarpPointer) move the pointer without raw motion: after this many quiet checks the
// pointer is read anyway (about every 100 ms at the watcher's poll).
constexpr int kQuietChecks = 8;

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

struct Connection {
    std::unique_ptr<Display, DisplayClose> display;
    bool hears_motion = false;
    int quiet_checks = 0;
};

// Raw motion is reported on the root window for every pointer, whatever window it is over.
bool listen_for_motion(Display* d) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return false;
    int major = 2, minor = 0;
    if (XIQueryVersion(d, &major, &minor) != Success) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    if (XISelectEvents(d, DefaultRootWindow(d), &mask, 1) != Success) return false;
    XFlush(d);
    return true;
}

Connection& connection() {
    thread_local Connection c = [] {
        Connection made;
        made.display.reset(XOpenDisplay(nullptr));
        if (made.display) made.hears_motion = listen_for_motion(made.display.get());
        return made;
    }();
    return c;
}

struct PointerState {
    int x = 0;
    int y = 0;
    unsigned mask = 0;
};

// X server coordinates are device pixels: the physical pixels the pin logic works in.
std::optional<PointerState> query() {
    Connection& c = connection();
    if (!c.display) return std::nullopt;
    c.quiet_checks = 0;
    Window root = DefaultRootWindow(c.display.get());
    Window root_ret = 0, child = 0;
    PointerState s;
    int wx = 0, wy = 0;
    if (!XQueryPointer(c.display.get(), root, &root_ret, &child, &s.x, &s.y, &wx, &wy, &s.mask))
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

bool X11Pointer::may_have_moved() {
    Connection& c = connection();
    if (!c.display || !c.hears_motion || ++c.quiet_checks >= kQuietChecks) return true;
    // What the server has sent is read without asking it anything (one ioctl when idle).
    bool moved = false;
    while (XPending(c.display.get()) > 0) {
        XEvent event;
        XNextEvent(c.display.get(), &event);
        moved = true;
    }
    return moved;
}

}  // namespace fennimar
