// The shell's commands through the command surface, over a shell that records what it is
// asked and a real start-at-login entry in a temporary configuration folder.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "runtime/shell_handle.h"
#include "platform/autostart.h"
#include "support/command_harness.h"
#include "support/recording_shell.h"
#include "tray/tray_windows.h"

namespace fennimar {
namespace {

using Ops = std::vector<std::string>;

// The handle holds a plain pointer to shell. Members are built in declaration order and before
// SetUp runs, so config_dir must stay ahead of config, which reads its path, and XDG_CONFIG_HOME
// is already set when the start-at-login entry is made.
class ShellCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        h.state().manage<ShellHandle>(std::make_shared<ShellHandle>(ShellHandle{&shell}));
        // Registered under the StartAtLogin interface rather than the XDG class. The path and
        // argument given here come back in the Exec line of the desktop entry.
        h.state().manage<StartAtLogin>(std::make_shared<XdgAutostart>(
            "/opt/fennimar/fennimar", std::vector<std::string>{"--autostart"}));
    }
    test::CommandHarness h;
    test::RecordingShell shell;
    test::TempDir config_dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", config_dir.path().string()};
};

TEST_F(ShellCommandsTest, TrayMenuShowPlacesOncePerRightClick) {
    // With height left out, the error has to name the missing field in backquotes.
    auto refused = h.call("tray_menu_show", R"({"width":276})");
    ASSERT_FALSE(refused.ok);
    EXPECT_NE(refused.value.get<std::string>().find("`height`"), std::string::npos)
        << refused.value;

    // No right click yet: nothing to place, and no error.
    auto early = h.call("tray_menu_show", R"({"width":276,"height":236})");
    ASSERT_TRUE(early.ok);
    EXPECT_TRUE(shell.ops().empty());

    ASSERT_TRUE(h.call("tray_menu_hide").ok);
    shell.clear_ops();
    // The icon's right click comes through the shell; the page answers with its size.
    ASSERT_TRUE(tray_build(shell, h.state()));
    shell.tray_click(
        TrayEvent{TrayEventKind::Click, TrayButton::Right, TrayButtonState::Up, 1900, 1040});
    auto placed = h.call("tray_menu_show", R"({"width":276,"height":236})");
    ASSERT_TRUE(placed.ok) << placed.value;
    // Size and position come before show, so the menu never appears at an old place. It spans x
    // 1642 to 1918 (1642 + 276) and y 824 to 1060 (824 + 236), which leaves the click at 1900,1040
    // inside it, 18 from the right edge and 20 from the bottom.
    EXPECT_EQ(shell.ops(), (Ops{"set_size tray-menu 276x236", "set_position tray-menu 1642,824",
                              "show tray-menu", "focus tray-menu"}));

    shell.clear_ops();
    // From here on each hide fails. Opening the main window must succeed all the same, while
    // quick_capture_hide has to pass the failure on as a string.
    shell.fail("hide");
    ASSERT_TRUE(h.call("tray_open_main").ok) << "a failed hide is ignored";
    ASSERT_TRUE(h.call("quick_capture_open", R"({"goalId":7})").ok);
    auto hidden = h.call("quick_capture_hide");
    ASSERT_FALSE(hidden.ok);
    EXPECT_TRUE(hidden.value.is_string());
}

TEST_F(ShellCommandsTest, RevealAndQuit) {
    ASSERT_TRUE(h.call("reveal_main_window").ok);
    EXPECT_EQ(shell.ops(), (Ops{"unminimize main", "show main", "focus main"}));
    auto quit = h.call("app_quit", "{}", "tray-menu");
    ASSERT_TRUE(quit.ok);
    EXPECT_TRUE(quit.value.is_null());
    // The recording shell keeps the requested status instead of ending the process, which is why
    // the test can go on after the quit.
    EXPECT_EQ(shell.exit_status(), 0);
    // An array in place of an argument object does no harm to this command.
    auto flag = h.call("launched_via_autostart", "[1,2]");
    ASSERT_TRUE(flag.ok);
    EXPECT_EQ(flag.value, false);
}

TEST_F(ShellCommandsTest, AutostartRoundTripAndFailureText) {
    const auto entry = config_dir.path() / "autostart" / "fennimar.desktop";
    EXPECT_EQ(h.call("get_autostart").value, false);
    ASSERT_TRUE(h.call("set_autostart", R"({"enabled":true})").ok);
    EXPECT_TRUE(std::filesystem::exists(entry));
    // The newlines on both sides pin the whole line, so extra text before or after the command
    // would fail the search.
    EXPECT_NE(test::read_file_bytes(entry).find("\nExec=/opt/fennimar/fennimar --autostart\n"),
              std::string::npos);
    EXPECT_EQ(h.call("get_autostart").value, true);
    ASSERT_TRUE(h.call("set_autostart", R"({"enabled":false})").ok);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(h.call("get_autostart").value, false);

    // A configuration folder that cannot hold the entry: the facility's text comes back.
    std::filesystem::remove_all(config_dir.path());
    // With a plain file at this path, the autostart folder cannot be created below it.
    std::ofstream(config_dir.path()) << "a file";
    auto failed = h.call("set_autostart", R"({"enabled":true})");
    ASSERT_FALSE(failed.ok);
    EXPECT_NE(failed.value.get<std::string>().find("创建自启动目录失败"), std::string::npos)
        << failed.value;
    std::filesystem::remove(config_dir.path());
    std::filesystem::create_directories(config_dir.path());
}

TEST(ShellCommandsWithoutShell, InfallibleCommandsStillAnswerNull) {
    test::CommandHarness h;
    // Neither a ShellHandle nor a StartAtLogin is managed here, yet these commands still succeed
    // with null.
    for (const char* name : {"tray_menu_hide", "tray_open_main", "tray_open_settings",
                             "reveal_main_window", "app_quit"}) {
        auto a = h.call(name);
        EXPECT_TRUE(a.ok && a.value.is_null()) << name << " " << a.value;
    }
    EXPECT_TRUE(h.call("quick_capture_open", R"({"goalId":1})").ok);
    // Both sizes are given, so the failure comes from the absent shell and not from the arguments.
    EXPECT_FALSE(h.call("tray_menu_show", R"({"width":1,"height":1})").ok);
    EXPECT_FALSE(h.call("get_autostart").ok);
}

}  // namespace
}  // namespace fennimar
