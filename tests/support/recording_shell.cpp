#include "support/recording_shell.h"

#include "runtime/app_config.h"

namespace fennimar::test {

RecordingShell::RecordingShell(ShellHooks hooks) {
    screens.push_back(
        MonitorInfo{.name = "one", .bounds = {0, 0, 1920, 1080}, .work_area = {}, .scale = 1.0});
    // No loop to run: the windows open and the shell is ready.
    run(app_config(), std::move(hooks));
}

int RecordingShell::run_impl() {
    for (const auto& w : config().windows) {
        visible[std::string(w.label)] = w.visible;
        maximized[std::string(w.label)] = false;
        window_opened(w);
    }
    return 0;
}

void RecordingShell::configure(std::string_view label, Point position, Size size) {
    for (const auto& w : config().windows)
        if (w.label == label) window_configured(w, position, size);
}

bool RecordingShell::op(std::string_view name, const WindowSpec& w, const std::string& args) {
    ops.push_back(std::string(name) + " " + std::string(w.label) + (args.empty() ? "" : " " + args));
    return !failing.contains(name);
}

bool RecordingShell::set_visible_impl(const WindowSpec& w, bool on) {
    if (!op(on ? "show" : "hide", w)) return false;
    visible[std::string(w.label)] = on;
    return true;
}

bool RecordingShell::set_maximized_impl(const WindowSpec& w, bool on) {
    if (!op(on ? "maximize" : "unmaximize", w)) return false;
    maximized[std::string(w.label)] = on;
    return true;
}

bool RecordingShell::set_size_impl(const WindowSpec& w, Size s) {
    return op("set_size", w, std::to_string(s.width) + "x" + std::to_string(s.height));
}

bool RecordingShell::set_position_impl(const WindowSpec& w, Point p) {
    return op("set_position", w, std::to_string(p.x) + "," + std::to_string(p.y));
}

std::optional<WindowState> RecordingShell::window_state_impl(const WindowSpec& w) {
    if (failing.contains("window_state")) return std::nullopt;
    auto label = std::string(w.label);
    return WindowState{.visible = visible[label], .maximized = maximized[label], .scale = scale};
}

void RecordingShell::emit_impl(const WindowSpec* to, std::string_view event,
                               const nlohmann::json& payload) {
    emitted.push_back({to ? std::string(to->label) : "*", std::string(event), payload});
}

Result<void> RecordingShell::tray_create_impl(std::string_view id, const TrayIconImage&,
                                              std::string_view tooltip,
                                              std::function<void(const TrayEvent&)> on_event) {
    tray_id = std::string(id);
    tray_tooltip = std::string(tooltip);
    tray_handler = std::move(on_event);
    return {};
}

}  // namespace fennimar::test
