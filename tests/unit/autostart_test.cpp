/*
 * Tests the XDG autostart entry from three sides: the file that enable and disable write and
 * remove, the text generated for a program path, and the reading of entries that were switched off
 * elsewhere. The fixture points XDG_CONFIG_HOME into a temporary folder, and the entry path
 * follows the environment at the time of the call. Generated text is verified by reading it back
 * with GLib.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fennimar {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// Declaration order matters: root_ is taken from dir_, and config_ builds its value from root_.
// Destruction runs in reverse, so config_ goes before the folder it names.
class AutostartTest : public ::testing::Test {
  protected:
    static std::string read(const fs::path& p) { return test::read_file_bytes(p); }
    test::TempDir dir_;
    const fs::path root_ = dir_.path();
    ScopedEnv config_{"XDG_CONFIG_HOME", (root_ / "config").string()};
};

TEST_F(AutostartTest, EnableThenDisableRoundTrip) {
    auto facility = XdgAutostart::for_running_executable({"--autostart"});
    ASSERT_TRUE(facility) << facility.error();
    const fs::path entry = root_ / "config" / "autostart" / "fennimar.desktop";
    EXPECT_EQ(autostart_entry_path(), entry);

    EXPECT_EQ(facility->is_enabled(), false);
    ASSERT_TRUE(facility->enable());
    EXPECT_EQ(facility->is_enabled(), true);
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
    // The running program is the test binary, as /proc/self/exe resolves it. The path is compared
    // unquoted, so the build folder must not contain characters that need quoting in Exec.
    EXPECT_NE(read(entry).find("\nExec=" + fs::read_symlink("/proc/self/exe").string() +
                               " --autostart\n"),
              std::string::npos)
        << read(entry);

    ASSERT_TRUE(facility->enable());  // again: same single entry
    EXPECT_EQ(facility->is_enabled(), true);

    ASSERT_TRUE(facility->disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(facility->is_enabled(), false);
    EXPECT_TRUE(facility->disable());  // nothing to remove is no error
}

TEST_F(AutostartTest, EntryStartsTheProgramWithExactlyTheFlag) {
    // Paths with characters the Exec rules reserve still come back intact through GLib's
    // own desktop-file reading and argument splitting.
    for (std::string program : {"/opt/Fen nimar/bin/fennimar", "/opt/a\"b$c`d\\e/fennimar",
                                "/opt/100%/fennimar", "/opt/中文/fennimar"}) {
        auto text = autostart_entry_text(program, {"--autostart"});
        ASSERT_TRUE(text);
        GKeyFile* kf = g_key_file_new();
        ASSERT_TRUE(
            g_key_file_load_from_data(kf, text->c_str(), text->size(), G_KEY_FILE_NONE, nullptr));
        // This undoes the key file's own escaping; the quoting of the Exec line is still in the
        // result and is left to g_shell_parse_argv.
        gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
        ASSERT_NE(exec, nullptr);
        // Field-code expansion, as a launcher does: %% is a literal %.
        std::string expanded;
        // One % is copied and the second skipped, so "100%%" becomes "100%". A lone % is copied as
        // it is.
        for (const char* p = exec; *p; ++p) {
            expanded += *p;
            if (p[0] == '%' && p[1] == '%') ++p;
        }
        gint argc = 0;
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) << exec;
        ASSERT_EQ(argc, 2) << exec;
        EXPECT_EQ(argv[0], program);
        EXPECT_STREQ(argv[1], "--autostart");
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(kf);
    }
    EXPECT_FALSE(autostart_entry_text("/opt/a\nb/fennimar", {"--autostart"}));
}

TEST_F(AutostartTest, EntryTurnedOffByTheDesktopReadsAsDisabled) {
    // Only keys of the [Desktop Entry] group count, so Hidden=true under [Desktop Action y] leaves
    // the entry on. Blanks around = are accepted, and an empty text reads as enabled.
    struct Case {
        const char* text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nExec=x --autostart\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled) << c.text;

    auto facility = XdgAutostart::for_running_executable({"--autostart"});
    ASSERT_TRUE(facility);
    fs::create_directories(autostart_entry_path().parent_path());
    std::ofstream(autostart_entry_path()) << "[Desktop Entry]\nHidden=true\n";
    EXPECT_EQ(facility->is_enabled(), false);
    ASSERT_TRUE(facility->enable());  // enabling rewrites the entry switched on
    EXPECT_EQ(facility->is_enabled(), true);
}

TEST_F(AutostartTest, DefaultsToHomeConfigAndReportsUnusableFolders) {
    {
        ScopedEnv home("HOME", root_.string());
        ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(autostart_entry_path(), root_ / ".config" / "autostart" / "fennimar.desktop");
        // A relative XDG_CONFIG_HOME is treated like an unset one. These overrides must end with
        // the block, because the checks below need the fixture's value again.
        ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");
        EXPECT_EQ(autostart_entry_path(), root_ / ".config" / "autostart" / "fennimar.desktop");
    }
    // The config folder is a file: enabling fails with a text, reading says "not enabled".
    std::ofstream(root_ / "config") << "not a folder";
    auto facility = XdgAutostart::for_running_executable({"--autostart"});
    ASSERT_TRUE(facility);
    auto enabled = facility->enable();
    ASSERT_FALSE(enabled);
    EXPECT_FALSE(enabled.error().empty());
    EXPECT_EQ(facility->is_enabled(), false);
}

}  // namespace
}  // namespace fennimar
