/*
 * Plays the tray's side of the StatusNotifier protocol on a given bus: it accepts item
 * registrations, counts tooltip changes, and calls items as a panel would. GDBus delivers the
 * callbacks through the main context that was the thread's default at construction, so the
 * recorded state changes only while that context runs. The callbacks write straight into members
 * through raw pointers, so the destructor withdraws them before the object goes. Calls to an item
 * go through call_pumping, which keeps the context running until the answer is in.
 */
#include "support/sni_watcher.h"

namespace fennimar::test {
namespace {

// GDBus checks incoming calls against this description, so the handlers below see only these
// members with these argument types.
constexpr const char* kXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* items = static_cast<std::vector<std::string>*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        // "&s" borrows the string from params; emplace_back makes the copy that outlives the call.
        g_variant_get(params, "(&s)", &service);
        items->emplace_back(service);
    }
    // Null stands for an empty reply. Host registrations also end here, acknowledged but not
    // stored. Each invocation must be answered exactly once.
    g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
                 GError**, gpointer data) {
    auto* items = static_cast<std::vector<std::string>*>(data);
    if (g_strcmp0(prop, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const auto& i : *items) g_variant_builder_add(&b, "s", i.c_str());
        // The floating reference passes to GDBus, which releases it.
        return g_variant_builder_end(&b);
    }
    if (g_strcmp0(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    // Only ProtocolVersion is left, as the description lists no other property.
    return g_variant_new_int32(0);
}

// No setter, because every property is read-only.
const GDBusInterfaceVTable kVTable = {on_call, on_get, nullptr, {}};

}  // namespace

SniWatcher::SniWatcher(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_) return;
    node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // Exported before the name is requested, so a client that sees the name appear finds the
    // object there.
    object_id_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", node_->interfaces[0], &kVTable, &items_, nullptr, nullptr);
    // The null sender and path match any item on the bus.
    signal_id_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.kde.StatusNotifierItem", "NewToolTip", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer d) { ++*static_cast<int*>(d); },
        &tooltip_signals_, nullptr);
    // Returns before the bus has answered; owns_name_ turns true only once the context has run the
    // first callback. The second runs when the name is lost or could not be had.
    own_id_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = true; },
        [](GDBusConnection*, const gchar*, gpointer d) { *static_cast<bool*>(d) = false; },
        &owns_name_, nullptr);
}

SniWatcher::~SniWatcher() {
    // Everything that depends on the connection goes first, the connection last; the checks let a
    // partly built watcher through.
    if (own_id_) g_bus_unown_name(own_id_);
    if (signal_id_) g_dbus_connection_signal_unsubscribe(bus_, signal_id_);
    if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    if (node_) g_dbus_node_info_unref(node_);
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

namespace {

// Calls asynchronously and runs the thread-default context meanwhile: the item may live in this
// very thread and must be able to answer.
GVariant* call_pumping(GDBusConnection* bus, const std::string& dest, const char* iface,
                       const char* method, GVariant* params) {
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
    } pending;
    // The callback writes to pending on this stack frame, so the wait below must outlast the call.
    // GDBus ends the call with an error after 5000 ms without an answer.
    g_dbus_connection_call(
        bus, dest.c_str(), "/StatusNotifierItem", iface, method, params, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer d) {
            auto* p = static_cast<Pending*>(d);
            GError* err = nullptr;
            // On an error or timeout the reply is null, yet done is still set so that the wait
            // ends. A non-null reply belongs to the caller.
            p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
            if (err) g_error_free(err);
            p->done = true;
        },
        &pending);
    pump_until([&] { return pending.done; }, 10000);
    return pending.reply;
}

}  // namespace

bool SniWatcher::click(const std::string& item, const char* method, int x, int y) {
    GVariant* r =
        call_pumping(bus_, item, "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", x, y));
    // Any reply counts as success, whatever it holds.
    if (!r) return false;
    g_variant_unref(r);
    return true;
}

std::string SniWatcher::tooltip(const std::string& item) {
    GVariant* r = call_pumping(bus_, item, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
    if (!r) return "";
    GVariant* v = nullptr;
    // Get wraps the value in a variant; unpacking it yields a new reference, released separately
    // from the reply.
    g_variant_get(r, "(v)", &v);
    std::string text;
    // The fields are icon name, icon pixmaps, title and text, so index 2 is the title. A value of
    // another type gives an empty string.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
        const gchar* title = nullptr;
        g_variant_get_child(v, 2, "&s", &title);
        // Copied before v is released, since title points into it.
        text = title;
    }
    g_variant_unref(v);
    g_variant_unref(r);
    return text;
}

}  // namespace fennimar::test
