#include "platform/notifications.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <mutex>

namespace fennimar {
namespace {

class DesktopNotifier final : public Notifier {
  public:
    explicit DesktopNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

    Result<void> show(std::string_view title, std::string_view body) override {
        // libnotify keeps process-wide state and promises nothing about threads.
        std::lock_guard lock(mutex_);
        if (!notify_is_initted() && !notify_init(app_name_.c_str()))
            return fail(std::string("通知服务初始化失败"));
        GDBusConnection* bus = bus_that_may_go();
        const std::string t(title), b(body);
        NotifyNotification* n = notify_notification_new(t.c_str(), b.c_str(), nullptr);
        GError* error = nullptr;
        const bool ok = notify_notification_show(n, &error);
        g_object_unref(n);
        if (bus) g_object_unref(bus);
        if (ok) return {};
        std::string text = error ? error->message : "未知错误";
        if (error) g_error_free(error);
        return fail(std::move(text));
    }

  private:
    // libnotify talks over the shared session bus connection, whose loss by default ends the
    // whole process: no business of a notification. Held across the show, so that libnotify
    // gets this very connection.
    static GDBusConnection* bus_that_may_go() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
        return bus;
    }

    std::mutex mutex_;
    std::string app_name_;
};

}  // namespace

std::unique_ptr<Notifier> desktop_notifier_create(std::string app_name) {
    return std::make_unique<DesktopNotifier>(std::move(app_name));
}

}  // namespace fennimar
