/*
 * Calls the window setting commands by name and checks their answers, the stored close-to-tray
 * value and the events sent. Each test makes its own harness, so settings and recorded events do
 * not leak between tests. Stored texts are written directly, which reaches values that the
 * boolean-only set command refuses.
 */
#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/command_harness.h"

namespace fennimar {
namespace {

TEST(WindowSettings, CloseToTrayIsOffOnlyForExactlyZero) {
    test::CommandHarness h;
    auto get = [&] { return h.call("close_to_tray_get").value; };
    EXPECT_EQ(get(), true);  // fresh database: absent key

    struct Case {
        const char* stored;
        bool expected;
    };
    // The text is neither trimmed nor parsed: " 0" and "false" both count as on.
    for (Case c : {Case{"0", false}, Case{"1", true}, Case{"", true}, Case{" 0", true},
                   Case{"false", true}}) {
        auto guard = h.db().lock();
        ASSERT_TRUE(guard);
        ASSERT_TRUE(config_write(guard->conn(), config_key::kCloseToTray, c.stored));
        // Gives the lock back before get() reads the same database, since the call could otherwise
        // wait for it forever.
        guard.reset();
        EXPECT_EQ(get(), c.expected) << '"' << c.stored << '"';
    }

    Answer set = h.call("close_to_tray_set", R"({"enabled":false})");
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_TRUE(set.value.is_null());
    EXPECT_EQ(get(), false);
    ASSERT_TRUE(h.call("close_to_tray_set", R"({"enabled":true})").ok);
    EXPECT_EQ(get(), true);
    // Neither reading nor changing the setting sends an event.
    EXPECT_TRUE(h.events().recorded().empty());
}

TEST(WindowSettings, RefusedArgumentsNameTheKeyAndTheCommand) {
    test::CommandHarness h;
    for (auto [command, payload] : {std::pair{"close_to_tray_set", "{}"},
                                    std::pair{"close_to_tray_set", R"({"enabled":"yes"})"},
                                    std::pair{"theme_broadcast", R"({"mode":null})"}}) {
        Answer a = h.call(command, payload);
        ASSERT_FALSE(a.ok) << command << payload;
        ASSERT_TRUE(a.value.is_string());
        std::string text = a.value;
        EXPECT_NE(text.find(command), std::string::npos) << text;
        // The message must name the offending key, which differs by command.
        EXPECT_NE(text.find(std::string(command) == "theme_broadcast" ? "mode" : "enabled"),
                  std::string::npos)
            << text;
    }
    EXPECT_TRUE(h.events().recorded().empty());
}

TEST(WindowSettings, ThemeBroadcastSendsAnyTextUnchangedToEveryWindow) {
    test::CommandHarness h;
    for (const char* mode : {"dark", "", "blue"}) {
        Answer a = h.call("theme_broadcast", nlohmann::json{{"mode", mode}}.dump(), "pin");
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_TRUE(a.value.is_null());
        const auto sent = h.events().recorded();
        ASSERT_FALSE(sent.empty());
        const auto& e = sent.back();
        // Passing "pin" to the call must not narrow the target.
        EXPECT_EQ(e.target, "*");
        EXPECT_EQ(e.event, "theme-changed");
        EXPECT_EQ(e.payload, mode);
    }
    // One event per call, with no extra ones hidden behind back().
    EXPECT_EQ(h.events().recorded().size(), 3u);
}

}  // namespace
}  // namespace fennimar
