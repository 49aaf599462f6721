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

// Runs the thread-default main context until pred() holds or timeout_ms passed. It sleeps in
// the context's own wait, which wakes for every message the bus delivers, so pred() must change
// only through what the context dispatches.
template <class Pred>
bool pump_until(Pred pred, int timeout_ms = 5000) {
    GMainContext* ctx = g_main_context_get_thread_default();
    bool late = false;
    GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout_ms));
    g_source_set_callback(
        deadline,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(deadline, ctx);
    while (!pred() && !late) g_main_context_iteration(ctx, TRUE);
    g_source_destroy(deadline);
    g_source_unref(deadline);
    return pred();
}

}  // namespace fennimar::test
