/*
 * Manages the desktop entry that starts the program at login. Enabling builds the entry text from
 * program path and arguments and replaces the file, disabling deletes it, and asking reads it back
 * and looks for keys that switch it off. Each of the three works out the path anew from the
 * environment, so they agree only while that stays the same. Errors come back as failed results
 * with the system's text.
 */
#include "platform/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "platform/process_args.h"

namespace fennimar {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) {
    return std::strerror(err);
}

// Desktop-entry Exec quoting: an argument with a reserved character goes in double quotes with
// " ` $ \ escaped; then the value itself escapes backslashes, and % is doubled as field codes
// use it.
std::string exec_argument(const std::string& arg) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`=";
    std::string quoted;
    // An empty argument is quoted as well, since bare it would vanish between the spaces.
    if (!arg.empty() && arg.find_first_of(reserved) == std::string::npos) {
        quoted = arg;
    } else {
        quoted = "\"";
        for (char c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    // Has to follow the quoting, as it also escapes the backslashes added there: a$b becomes
    // "a\$b" and then "a\\$b", and a single backslash ends up as four. 50% needs no quotes and
    // becomes 50%%.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

fs::path autostart_entry_path() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the base directory specification asks; with HOME
    // missing too, the base is /.config.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/") / ".config";
    }
    return base / "autostart" / "fennimar.desktop";
}

Result<std::string> autostart_entry_text(const std::string& program,
                                         const std::vector<std::string>& args) {
    std::string exec = exec_argument(program);
    for (const auto& a : args) exec += " " + exec_argument(a);
    // A line break cannot stand in an Exec value; such a path could not be started anyway.
    if (exec.find_first_of("\r\n") != std::string::npos) {
        return fail(std::string("程序路径含有换行符,无法写入自启动项"));
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Fennimar\n"
           "Comment=轻量长期目标周进展追踪\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_enabled(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    bool main_group = false;
    // Enabled until a key says otherwise: an empty file counts as enabled, and no later line turns
    // a disabled entry back on.
    bool enabled = true;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // Other groups may carry the same keys, so each header decides anew whether the lines
            // after it count.
            main_group = t == "[Desktop Entry]";
            continue;
        }
        if (!main_group) continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(std::string_view(t).substr(0, eq));
        std::string value = trim(std::string_view(t).substr(eq + 1));
        if (key == "Hidden" && value == "true") enabled = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
    }
    return enabled;
}

Result<XdgAutostart> XdgAutostart::for_running_executable(std::vector<std::string> args) {
    std::string program = FM_TRY(executable_path());
    return XdgAutostart(std::move(program), std::move(args));
}

XdgAutostart::XdgAutostart(std::string program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

Result<bool> XdgAutostart::is_enabled() {
    fs::path path = autostart_entry_path();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No entry, or no directory to hold one, means disabled, not a failure.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return fail("读取自启动项失败: " + errno_text(errno));
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return fail("读取自启动项失败: " + errno_text(err));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return autostart_entry_enabled(text);
}

Result<void> XdgAutostart::enable() {
    std::string text = FM_TRY(autostart_entry_text(program_, args_));
    fs::path path = autostart_entry_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail("创建自启动目录失败: " + ec.message());

    // Written beside the entry and renamed over it, so the session never reads half an entry.
    fs::path tmp = path;
    tmp += ".tmp";
    // O_TRUNC empties a file that an interrupted run may have left under this fixed name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("写入自启动项失败: " + errno_text(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered; done keeps the place for the next round.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("写入自启动项失败: " + errno_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that a crash does not leave the entry's name on unwritten data.
    // close runs even after a failed fsync, whose error is then the one reported.
    int synced = ::fsync(fd) == 0 ? 0 : errno;
    int closed = ::close(fd) == 0 ? 0 : errno;
    if (synced != 0 || closed != 0) {
        int err = synced ? synced : closed;
        ::unlink(tmp.c_str());
        return fail("写入自启动项失败: " + errno_text(err));
    }
    // Both names share a directory, which lets rename replace the old entry in one step; if it
    // fails, the old entry is still in place.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail("写入自启动项失败: " + errno_text(err));
    }
    return {};
}

Result<void> XdgAutostart::disable() {
    fs::path path = autostart_entry_path();
    // An entry already gone is what was asked for, so disabling twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail("删除自启动项失败: " + errno_text(errno));
    }
    return {};
}

}  // namespace fennimar
