// The stand-in desktop notification service as a process of its own, for the desktop tests:
// owns org.freedesktop.Notifications on the session bus, prints "ready" (or "failed"), then one
// JSON line {"app", "summary", "body"} for every notification it is asked to show. Ends on
// SIGTERM or when its parent ends.

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/notification_service.h"

int main() {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        std::puts("failed");
        return 2;
    }
    fennimar::test::NotificationService service(address);
    if (!service.ready()) {
        std::puts("failed");
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::size_t shown = 0;
    for (;;) {
        const auto notes = service.notes();
        for (; shown < notes.size(); ++shown) {
            const auto& n = notes[shown];
            const nlohmann::json line{{"app", n.app_name}, {"summary", n.summary}, {"body", n.body}};
            std::puts(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
