#pragma once
// The notification-area icon as a StatusNotifierItem on the session bus, the way current Linux
// panels show tray icons: the panel's watcher learns of the item, calls Activate(x, y) on a left
// click and ContextMenu(x, y) on a right click, and reads the tooltip as a property.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "runtime/tray_types.h"

typedef struct _GDBusConnection GDBusConnection;

namespace fennimar {

struct StatusNotifierCallbacks {
    std::function<void(const TrayEvent&)> on_event;
    // A watcher took the item (true) or the panel went away (false).
    std::function<void(bool)> on_watcher_changed;
};

class StatusNotifierItem {
  public:
    // Exports the item on `bus` and registers it with the watcher whenever one is present.
    // Calls and callbacks belong to the main context current on the calling thread.
    static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, std::string id,
                                                              std::string title, TrayIconImage icon,
                                                              std::string tooltip,
                                                              StatusNotifierCallbacks callbacks);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void set_tooltip(std::string text);
    const std::string& tooltip() const;
    bool watched() const;  // registered with a watcher right now
    const std::string& bus_name() const;

    struct State;

  private:
    explicit StatusNotifierItem(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The session bus, or an error when there is none (no tray then, which is no failure).
Result<std::shared_ptr<GDBusConnection>> session_bus_connection();

// Whether a panel's watcher is on the bus right now.
bool status_notifier_watcher_present(GDBusConnection* bus);

// The RGBA pixels as the item's ARGB32 icon pixmap bytes (network byte order).
std::vector<std::uint8_t> argb32_network_order(const TrayIconImage& image);

}  // namespace fennimar
