#pragma once
// Stands in for a panel: owns org.kde.StatusNotifierWatcher on a bus, records the items that
// register and clicks them the way a panel does.

#include <string>
#include <vector>

#include <gio/gio.h>

namespace fennimar::test {

class SniWatcher {
  public:
    // Connects to the bus at `address` and starts owning the watcher name.
    explicit SniWatcher(const std::string& address);
    ~SniWatcher();
    SniWatcher(const SniWatcher&) = delete;
    SniWatcher& operator=(const SniWatcher&) = delete;

    bool owns_name() const { return owns_name_; }
    const std::vector<std::string>& items() const { return items_; }
    GDBusConnection* connection() const { return bus_; }

    // Calls a method (x, y) on a registered item; true when the item answered without error.
    bool click(const std::string& item, const char* method, int x, int y);
    // The item's tooltip description text, or "" when it cannot be read.
    std::string tooltip(const std::string& item);
    // How many NewToolTip signals arrived.
    int tooltip_signals() const { return tooltip_signals_; }

  private:
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint object_id_ = 0;
    guint own_id_ = 0;
    guint signal_id_ = 0;
    bool owns_name_ = false;
    std::vector<std::string> items_;
    int tooltip_signals_ = 0;
};

// Runs the thread-default main context until pred() holds or timeout_ms passed.
template <class Pred>
bool pump_until(Pred pred, int timeout_ms = 5000) {
    gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    GMainContext* ctx = g_main_context_get_thread_default();
    while (!pred()) {
        if (g_get_monotonic_time() >= end) return false;
        while (g_main_context_iteration(ctx, FALSE)) {
        }
        if (pred()) return true;
        g_usleep(2000);
    }
    return true;
}

}  // namespace fennimar::test
