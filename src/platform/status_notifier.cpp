/*
 * Exports one tray icon on a D-Bus connection and keeps it registered with the panel's watcher.
 * create() builds a State, exports its object and asks for a bus name. Owning the name starts a
 * watch on the watcher, and each appearance of the watcher triggers a registration call. GLib
 * later calls back with the raw State pointer: panel clicks become TrayEvents through
 * on_method_call, property reads are answered from State's fields, and the outcome of a
 * registration reaches on_watcher_changed. These steps run from the main context, so nothing is
 * registered until it iterates.
 */
#include "platform/status_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdint>

namespace fennimar {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description before the handlers below run, so names and
// signatures here must agree with on_method_call and on_get_property. A property added here also
// needs a branch there, or reading it ends in the unknown-property error. create() exports the
// first interface in the node.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// With no children GLib cannot infer the array's type, so the element type is spelled out. Each
// call makes a new floating value, which whoever receives it consumes; one shared value would need
// its own reference.
GVariant* empty_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// GLib holds this object's address as user data for the exported object, the name, the watch and
// the registration call. create() moves only the unique_ptr, so the address stays the same for the
// item's whole life.
struct StatusNotifierItem::State {
    GDBusConnection* bus = nullptr;
    std::string id, title, tooltip, bus_name;
    TrayIconImage icon;
    StatusNotifierCallbacks callbacks;
    GDBusNodeInfo* node = nullptr;
    // Zero in these three ids means not acquired, and the destructor skips it. That lets create()
    // return early at any step and still release just what it had obtained.
    guint object_id = 0;
    guint own_id = 0;
    guint watch_id = 0;
    // Set by an accepted registration, cleared when the watcher's name vanishes or a registration
    // fails.
    bool watched = false;
    // Cancels a registration call still in flight when the item goes away.
    GCancellable* cancel = nullptr;

    // The pending call is cancelled first, so its callback takes the cancelled branch and never
    // touches this State. The bus reference goes last because unregistering the object still needs
    // the connection.
    ~State() {
        if (cancel) {
            g_cancellable_cancel(cancel);
            g_object_unref(cancel);
        }
        if (watch_id) g_bus_unwatch_name(watch_id);
        if (own_id) g_bus_unown_name(own_id);
        if (object_id) g_dbus_connection_unregister_object(bus, object_id);
        if (node) g_dbus_node_info_unref(node);
        if (bus) g_object_unref(bus);
    }

    // Builds the IconPixmap value, an array holding the icon in its one size; an icon without a
    // positive width and height gives an empty array. A 22 by 22 icon yields one entry with 22 *
    // 22 * 4 = 1936 bytes.
    GVariant* pixmaps() const {
        if (icon.width <= 0 || icon.height <= 0) return empty_pixmaps();
        std::vector<std::uint8_t> argb = argb32_network_order(icon);
        // The bytes are copied into the variant, so argb may go out of scope while the reply is
        // still being sent.
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        GVariant* one = g_variant_new("(ii@ay)", icon.width, icon.height, bytes);
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
    }

    // Reports changes only. The watch announces a missing watcher once at the start too, and since
    // watched is already false then, that call ends here without a callback.
    void set_watched(bool now) {
        if (watched == now) return;
        watched = now;
        if (callbacks.on_watcher_changed) callbacks.on_watcher_changed(now);
    }

    // The bus methods carry a finished click, not a press and a release, so each one becomes a
    // single event with the button up.
    void emit_event(TrayButton button, gint32 x, gint32 y) {
        if (!callbacks.on_event) return;
        TrayEvent e;
        e.kind = TrayEventKind::Click;
        e.button = button;
        e.state = TrayButtonState::Up;
        e.x = x;
        e.y = y;
        callbacks.on_event(e);
    }

    // Runs each time the watcher's name gains an owner. An earlier call still in flight is
    // cancelled first, so a late answer from a previous watcher cannot change the state of the new
    // registration.
    void register_with_watcher() {
        if (cancel) {
            g_cancellable_cancel(cancel);
            g_object_unref(cancel);
        }
        cancel = g_cancellable_new();
        g_dbus_connection_call(
            bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                GError* err = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
                if (err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    g_error_free(err);
                    return;  // the item is gone; data dangles
                }
                auto* self = static_cast<State*>(data);
                if (reply) {
                    g_variant_unref(reply);
                    self->set_watched(true);
                } else {
                    // A watcher that refuses the item shows nothing: say so even when the
                    // item counted as watched already, so the stand-in icon comes back.
                    g_error_free(err);
                    // Written directly because set_watched would return early on an unchanged
                    // false and skip the callback.
                    self->watched = false;
                    if (self->callbacks.on_watcher_changed)
                        self->callbacks.on_watcher_changed(false);
                }
            },
            this);
    }
};

namespace {

// Maps Activate to the left button, ContextMenu to the right and SecondaryActivate to the middle.
// Scroll is acknowledged and dropped; it must leave before the coordinates are unpacked, because
// its arguments are an integer and a string, not two integers.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem::State*>(data);
    std::string_view m = method;
    // Answer first: the panel should not wait for whatever the click starts.
    if (m == "Scroll") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate")
        self->emit_event(TrayButton::Left, x, y);
    else if (m == "ContextMenu")
        self->emit_event(TrayButton::Right, x, y);
    else if (m == "SecondaryActivate")
        self->emit_event(TrayButton::Middle, x, y);
}

// Returns a new value for each read, so a panel sees the current fields. A floating result is
// consumed by GDBus; null is allowed only together with a set error.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<StatusNotifierItem::State*>(data);
    std::string_view p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(self->id.c_str());
    if (p == "Title") return g_variant_new_string(self->title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return self->pixmaps();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (p == "ToolTip") {
        // The fields are icon name, icon pixmaps, title and description, and the tooltip text
        // travels as the title.
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->tooltip.c_str(), "");
    }
    // False tells the panel that the item is more than a menu, so a left click arrives as
    // Activate.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
}

// The null entry is the property setter; the interface declares its properties read-only.
const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, nullptr, {}};

}  // namespace

// Moves alpha from last to first in each pixel: the bytes 11 22 33 FF become FF 11 22 33. Writing
// single bytes gives the same order on any host. A buffer shorter than width * height * 4 gives an
// empty result, and bytes beyond that size are ignored.
std::vector<std::uint8_t> argb32_network_order(const TrayIconImage& image) {
    std::vector<std::uint8_t> out;
    // The width is widened before multiplying, so the product is computed in size_t.
    std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    if (image.rgba.size() < pixels * 4) return out;
    out.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* px = &image.rgba[i * 4];
        out[i * 4 + 0] = px[3];
        out[i * 4 + 1] = px[0];
        out[i * 4 + 2] = px[1];
        out[i * 4 + 3] = px[2];
    }
    return out;
}

// The connection is shared by the whole process; the deleter drops only the reference taken here.
Result<std::shared_ptr<GDBusConnection>> session_bus_connection() {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::string text = err ? err->message : "no session bus";
        if (err) g_error_free(err);
        return fail("无法连接会话总线: " + text);
    }
    return std::shared_ptr<GDBusConnection>(bus, [](GDBusConnection* b) { g_object_unref(b); });
}

// Asks the bus daemon and blocks the caller for up to 1000 ms. A timeout or any other error counts
// as no watcher.
bool status_notifier_watcher_present(GDBusConnection* bus) {
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<State> state) : state_(std::move(state)) {}
StatusNotifierItem::~StatusNotifierItem() = default;

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    GDBusConnection* bus, std::string id, std::string title, TrayIconImage icon,
    std::string tooltip, StatusNotifierCallbacks callbacks) {
    auto state = std::make_unique<State>();
    // The item keeps its own reference, so the caller may drop the connection while the item
    // lives.
    state->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    state->id = std::move(id);
    state->title = std::move(title);
    state->icon = std::move(icon);
    state->tooltip = std::move(tooltip);
    state->callbacks = std::move(callbacks);
    // The process id separates processes and the State address separates live items within one.
    // Process 4210 with a State at address 4096 gets org.kde.StatusNotifierItem-4210-4096.
    state->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                      std::to_string(reinterpret_cast<std::uintptr_t>(state.get()));

    GError* err = nullptr;
    state->node = g_dbus_node_info_new_for_xml(kIntrospection, &err);
    if (!state->node) {
        std::string text = err->message;
        g_error_free(err);
        return fail("托盘图标接口无效: " + text);
    }
    // The object is exported before the name is requested, so a panel that learns the name finds
    // it ready. A connection takes one object per path and interface, so a second live item on the
    // same connection fails here.
    state->object_id = g_dbus_connection_register_object(bus, kItemPath, state->node->interfaces[0],
                                                         &kVTable, state.get(), nullptr, &err);
    if (!state->object_id) {
        std::string text = err->message;
        g_error_free(err);
        return fail("托盘图标注册失败: " + text);
    }
    // The watcher is told our well-known name once we own it; if the watcher appears later
    // (the panel starts after us, or restarts), the item registers again.
    state->own_id = g_bus_own_name_on_connection(
        bus, state->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* conn, const gchar*, gpointer data) {
            auto* self = static_cast<State*>(data);
            // The name can be lost and acquired again; the existing watch is kept then instead of
            // adding a second one.
            if (self->watch_id) return;
            self->watch_id = g_bus_watch_name_on_connection(
                conn, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, gpointer d) {
                    static_cast<State*>(d)->register_with_watcher();
                },
                [](GDBusConnection*, const gchar*, gpointer d) {
                    static_cast<State*>(d)->set_watched(false);
                },
                self, nullptr);
        },
        nullptr, state.get(), nullptr);
    return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(state)));
}

// The signal carries no text: it tells the panel to read ToolTip again, so the new text must be
// stored before it is sent. An unchanged text sends nothing.
void StatusNotifierItem::set_tooltip(std::string text) {
    if (text == state_->tooltip) return;
    state_->tooltip = std::move(text);
    g_dbus_connection_emit_signal(state_->bus, nullptr, kItemPath, kItemInterface, "NewToolTip",
                                  nullptr, nullptr);
}

const std::string& StatusNotifierItem::tooltip() const {
    return state_->tooltip;
}
bool StatusNotifierItem::watched() const {
    return state_->watched;
}
const std::string& StatusNotifierItem::bus_name() const {
    return state_->bus_name;
}

}  // namespace fennimar
