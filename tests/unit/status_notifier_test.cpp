/*
 * Runs the tray item against a private D-Bus daemon, with SniWatcher in the part of the desktop
 * panel. The fixture makes its own main context the thread default, and callbacks are delivered
 * only while a test pumps it, so each expectation about the bus follows a pump. Clicks and watcher
 * changes are collected in the fixture's vectors. To show that something did not happen, a test
 * first makes a round trip to the same receiver. The last test needs no bus and checks the pixel
 * conversion alone.
 */
#include "platform/status_notifier.h"
#include "tray/tray_event.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/private_bus.h"
#include "support/sni_watcher.h"

namespace fennimar {
namespace {

using test::pump_until;
using test::SniWatcher;

class StatusNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        // The context has to be pushed before the connection and the item are made, because GDBus
        // delivers signals and replies to the context that was the thread default when they were
        // asked for.
        ctx_ = g_main_context_new();
        g_main_context_push_thread_default(ctx_);
        // The message bus flag makes GDBus send the Hello call that gives the connection its
        // unique name, without which the daemon would not route its messages.
        conn_ = g_dbus_connection_new_for_address_sync(
            bus_.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_NE(conn_, nullptr);
    }
    void TearDown() override {
        // The item goes first, while its connection is still open. Its callbacks write to vectors
        // declared after item_, which would be destroyed before it if this reset were left out.
        item_.reset();
        if (conn_) {
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
        }
        // Runs what is still queued, without blocking, before the context is released.
        while (g_main_context_iteration(ctx_, FALSE)) {
        }
        g_main_context_pop_thread_default(ctx_);
        g_main_context_unref(ctx_);
    }

    void make_item() {
        // Two pixels in one row, four bytes each in RGBA order.
        TrayIconImage icon{2, 1, {255, 0, 0, 128, 0, 255, 0, 255}};
        auto item =
            StatusNotifierItem::create(conn_, "main-tray", "Fennimar", icon, "Fennimar",
                                       {[this](const TrayEvent& e) { events_.push_back(e); },
                                        [this](bool w) { watcher_changes_.push_back(w); }});
        ASSERT_TRUE(item) << item.error();
        item_ = std::move(*item);
    }

    // Pumps until `dest` has answered a call sent now on the item's connection. The bus keeps
    // one sender's messages to one receiver in order, so everything the item sent `dest` before
    // (and every answer it was owed) has been handled by then: what has not happened yet, won't.
    bool caught_up(const char* dest, const char* path, const char* iface, const char* method, GVariant* args) {
        bool answered = false;
        g_dbus_connection_call(
            conn_, dest, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer flag) {
                // An error reply gives null here and still counts as an answer, since only the
                // order of the messages matters.
                if (GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
                    g_variant_unref(v);
                *static_cast<bool*>(flag) = true;
            },
            &answered);
        return pump_until([&] { return answered; });
    }
    bool bus_caught_up() {
        return caught_up("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr);
    }
    // The watcher is addressed by its unique name, so the call goes to this very connection,
    // whoever owns the well-known name.
    bool watcher_caught_up(SniWatcher& watcher) {
        return caught_up(g_dbus_connection_get_unique_name(watcher.connection()), "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "ProtocolVersion"));
    }

    test::PrivateBus bus_;
    GMainContext* ctx_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    std::unique_ptr<StatusNotifierItem> item_;
    std::vector<TrayEvent> events_;
    std::vector<bool> watcher_changes_;
};

TEST_F(StatusNotifierTest, RegistersWithAWatcherWheneverOneAppears) {
    make_item();
    // No panel yet: the item waits, which is no failure.
    ASSERT_TRUE(bus_caught_up());
    EXPECT_FALSE(item_->watched());
    EXPECT_TRUE(watcher_changes_.empty());
    {
        SniWatcher watcher(bus_.address());
        ASSERT_TRUE(pump_until([&] { return item_->watched(); }));
        ASSERT_EQ(watcher.items().size(), 1u);
        EXPECT_EQ(watcher.items()[0], item_->bus_name());
    }
    // The panel went away.
    ASSERT_TRUE(pump_until([&] { return !item_->watched(); }));
    // A restarted panel gets the item again.
    SniWatcher again(bus_.address());
    ASSERT_TRUE(pump_until([&] { return item_->watched(); }));
    EXPECT_EQ(again.items().size(), 1u);
    // One entry per change and no repeats: first panel there, gone, second panel there.
    EXPECT_EQ(watcher_changes_, (std::vector<bool>{true, false, true}));
}

TEST_F(StatusNotifierTest, ClicksBecomeTrayEventsWithTheirPosition) {
    SniWatcher watcher(bus_.address());
    make_item();
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }));
    // The clicks are sent to the name the watcher was given, so the registration is tested along
    // with them.
    const std::string item = watcher.items()[0];

    ASSERT_TRUE(watcher.click(item, "ContextMenu", 1900, 1040));
    ASSERT_TRUE(watcher.click(item, "Activate", -5, 7));
    ASSERT_TRUE(watcher.click(item, "SecondaryActivate", 3, 4));
    ASSERT_TRUE(pump_until([&] { return events_.size() == 3; }));
    // ContextMenu toggles the menu and Activate shows the main window. SecondaryActivate is still
    // reported as an event but leads to no action.
    EXPECT_EQ(tray_event_action(events_[0]), TrayAction::ToggleMenu);
    EXPECT_EQ(events_[0].x, 1900);
    EXPECT_EQ(events_[0].y, 1040);
    EXPECT_EQ(tray_event_action(events_[1]), TrayAction::ShowMain);
    // Coordinates are signed, and a negative one must come through unchanged.
    EXPECT_EQ(events_[1].x, -5);
    EXPECT_EQ(events_[1].y, 7);
    EXPECT_EQ(tray_event_action(events_[2]), TrayAction::None);
}

TEST_F(StatusNotifierTest, TooltipIsReadableAndAnnouncedWhenItChanges) {
    SniWatcher watcher(bus_.address());
    make_item();
    ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }));
    const std::string item = watcher.items()[0];
    EXPECT_EQ(watcher.tooltip(item), "Fennimar");

    item_->set_tooltip("Fennimar · 3 条提醒待关注");
    ASSERT_TRUE(pump_until([&] { return watcher.tooltip_signals() == 1; }));
    EXPECT_EQ(watcher.tooltip(item), "Fennimar · 3 条提醒待关注");
    item_->set_tooltip("Fennimar · 3 条提醒待关注");  // unchanged: no signal
    // Asks the watcher and not the bus, because a second tooltip signal would have reached the
    // watcher ahead of this call.
    ASSERT_TRUE(watcher_caught_up(watcher));
    EXPECT_EQ(watcher.tooltip_signals(), 1);
}

TEST(StatusNotifierIcon, PixelsGoOutAsArgbInNetworkOrder) {
    TrayIconImage icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Alpha moves from the end of each pixel to its front: 1,2,3,4 becomes 4,1,2,3.
    EXPECT_EQ(argb32_network_order(icon), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
    icon.rgba.pop_back();  // too short for its size: no pixmap rather than a read past the end
    // Seven bytes remain where 2 x 1 x 4 = 8 are needed.
    EXPECT_TRUE(argb32_network_order(icon).empty());
}

}  // namespace
}  // namespace fennimar
