/*
 * Answers org.freedesktop.Notifications calls on a given bus from a thread of its own and keeps
 * the text of each Notify. serve() connects, registers the object, asks for the name and runs a
 * GLib loop; the name callbacks move the state from Starting to Ready or Failed, which ready() and
 * the destructor wait for. The mutex guards the state, the notes and the loop pointer shared
 * between the threads.
 */
#include "support/notification_service.h"

#include <gio/gio.h>

#include <chrono>

namespace fennimar::test {
namespace {

// GDBus checks incoming arguments and replies against these signatures, and call() reads arguments
// by position, so the two must change together.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

}  // namespace

struct NotificationService::Impl {
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                     gpointer self_ptr) {
        auto* self = static_cast<NotificationService*>(self_ptr);
        const std::string m = method;
        if (m == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            // "&s" borrows the text from `params` without copying it, so these pointers must not
            // be kept after `params` is released.
            g_variant_get_child(params, 0, "&s", &app);
            g_variant_get_child(params, 1, "u", &replaces);
            g_variant_get_child(params, 2, "&s", &icon);
            g_variant_get_child(params, 3, "&s", &summary);
            g_variant_get_child(params, 4, "&s", &body);
            guint32 id = 0;
            {
                std::lock_guard lock(self->mutex_);
                self->notes_.push_back({app, summary, body});
                // The count after the append serves as the id, so ids start at 1 and the
                // protocol's invalid 0 is never returned. `replaces` has no effect: a replacing
                // call adds a note and gets a new id.
                id = static_cast<guint32>(self->notes_.size());
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", id));
        } else if (m == "GetCapabilities") {
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(ssss)", "test-notifications", "fennimar-tests", "1", "1.2"));
        } else {
            // CloseNotification comes here: a null value sends an empty reply, and no
            // NotificationClosed signal follows.
            g_dbus_method_invocation_return_value(inv, nullptr);
        }
    }

    static void settle(NotificationService* self, State state) {
        std::lock_guard lock(self->mutex_);
        self->state_ = state;
        self->cv_.notify_all();
    }
};

// The thread starts during construction, so the members serve() uses must be initialised before
// thread_.
NotificationService::NotificationService(std::string bus_address)
    : address_(std::move(bus_address)), thread_([this] { serve(); }) {}

NotificationService::~NotificationService() {
    {
        std::unique_lock lock(mutex_);
        // A quit sent before the loop runs would be forgotten. The name callbacks are delivered by
        // the running loop, so once one has changed the state, the loop can be stopped.
        cv_.wait(lock, [&] { return state_ != State::Starting; });
        // Called under the lock, so serve() cannot clear the pointer and release the loop in
        // between. After a failed registration the pointer is null and there is nothing to quit.
        if (loop_) g_main_loop_quit(static_cast<GMainLoop*>(loop_));
    }
    thread_.join();
}

bool NotificationService::ready() {
    std::unique_lock lock(mutex_);
    // False means either a failure or a state still Starting after ten seconds.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return state_ != State::Starting; });
    return state_ == State::Ready;
}

std::vector<NotificationService::Note> NotificationService::notes() {
    std::lock_guard lock(mutex_);
    return notes_;
}

void NotificationService::serve() {
    GMainContext* ctx = g_main_context_new();
    // Pushed before connecting and registering, because GDBus delivers calls and name callbacks to
    // the context that is the thread's default at that time.
    g_main_context_push_thread_default(ctx);
    // The message-bus flag makes GDBus introduce itself to the bus and get a unique name, without
    // which it could not own another.
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    guint registration = 0;
    if (conn && node) {
        static const GDBusInterfaceVTable vtable = {&Impl::call, nullptr, nullptr, {}};
        registration = g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications",
                                                         node->interfaces[0], &vtable, this,
                                                         nullptr, nullptr);
    }
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    guint owner = 0;
    if (registration) {
        // The object is registered first, so callers find it as soon as the name is owned. With
        // DO_NOT_QUEUE a name already taken leads to the lost callback, and so to Failed, rather
        // than to waiting in line.
        owner = g_bus_own_name_on_connection(
            conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                Impl::settle(static_cast<NotificationService*>(self), State::Ready);
            },
            [](GDBusConnection*, const gchar*, gpointer self) {
                Impl::settle(static_cast<NotificationService*>(self), State::Failed);
            },
            this, nullptr);
        std::lock_guard lock(mutex_);
        loop_ = loop;
    } else {
        Impl::settle(this, State::Failed);
    }
    if (owner) g_main_loop_run(loop);
    {
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
    }
    // The name and the object are given up while the connection is still open; closing comes
    // after.
    if (owner) g_bus_unown_name(owner);
    if (registration) g_dbus_connection_unregister_object(conn, registration);
    if (conn) {
        g_dbus_connection_close_sync(conn, nullptr, nullptr);
        g_object_unref(conn);
    }
    if (node) g_dbus_node_info_unref(node);
    // Runs what the teardown left ready in this context, without blocking, before the context is
    // released.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
}

}  // namespace fennimar::test
