// Owns org.kde.StatusNotifierWatcher on the session bus and answers one command per input line:
//   item [N]             waits until N items (default 1) have registered, prints the newest's
//                        bus name
//   click METHOD X Y     calls Activate / ContextMenu / SecondaryActivate, prints ok or failed
//   tooltip              prints the item's tooltip text
//   close WINDOW-ID      asks an X window to close, as a window manager's close button does
// Every answer is one line on stdout.

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include <X11/Xlib.h>

#include "support/sni_watcher.h"

using fennimar::test::pump_until;
using fennimar::test::SniWatcher;

namespace {

bool close_window(unsigned long id) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = id;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(dpy, id, False, NoEventMask, &ev);
    XCloseDisplay(dpy);
    return sent != 0;
}

}  // namespace

int main() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        std::puts("no session bus");
        return 2;
    }
    SniWatcher watcher(address);
    if (!pump_until([&] { return watcher.owns_name(); })) {
        std::puts("could not own the watcher name");
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    auto item = [&] { return watcher.items().empty() ? std::string() : watcher.items().back(); };
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "item") {
            std::size_t n = 0;
            if (!(in >> n) || n == 0) n = 1;
            bool got = pump_until([&] { return watcher.items().size() >= n; }, 30000);
            std::puts(got ? watcher.items().back().c_str() : "none");
        } else if (cmd == "click") {
            std::string method;
            int x = 0, y = 0;
            in >> method >> x >> y;
            std::puts(watcher.click(item(), method.c_str(), x, y) ? "ok" : "failed");
        } else if (cmd == "tooltip") {
            std::puts(watcher.tooltip(item()).c_str());
        } else if (cmd == "close") {
            unsigned long id = 0;
            in >> id;
            std::puts(close_window(id) ? "ok" : "failed");
        } else {
            std::puts("unknown");
        }
        std::fflush(stdout);
    }
    return 0;
}
