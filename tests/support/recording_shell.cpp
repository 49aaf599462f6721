#include "support/recording_shell.h"

#include "runtime/app_config.h"

namespace fennimar::test {

RecordingShell::RecordingShell() {
    for (const auto& w : app_config().windows) visible[std::string(w.label)] = w.visible;
    screens.push_back(
        MonitorInfo{.name = "one", .bounds = {0, 0, 1920, 1080}, .work_area = {}, .scale = 1.0});
}

bool RecordingShell::op(std::string_view name, std::string_view label, const std::string& args) {
    if (!visible.contains(label)) return false;
    ops.push_back(std::string(name) + " " + std::string(label) + (args.empty() ? "" : " " + args));
    return !failing.contains(name);
}

void RecordingShell::emit_all(std::string_view event, const nlohmann::json& payload) {
    emitted.push_back({"*", std::string(event), payload});
}

void RecordingShell::emit_to(std::string_view label, std::string_view event,
                             const nlohmann::json& payload) {
    emitted.push_back({std::string(label), std::string(event), payload});
}

bool RecordingShell::show(std::string_view label) {
    if (!op("show", label)) return false;
    visible[std::string(label)] = true;
    return true;
}

bool RecordingShell::hide(std::string_view label) {
    if (!op("hide", label)) return false;
    visible[std::string(label)] = false;
    return true;
}

bool RecordingShell::set_size(std::string_view label, Size s) {
    return op("set_size", label, std::to_string(s.width) + "x" + std::to_string(s.height));
}

bool RecordingShell::set_position(std::string_view label, Point p) {
    return op("set_position", label, std::to_string(p.x) + "," + std::to_string(p.y));
}

std::optional<bool> RecordingShell::is_visible(std::string_view label) {
    auto it = visible.find(label);
    if (it == visible.end() || failing.contains("is_visible")) return std::nullopt;
    return it->second;
}

Result<void> RecordingShell::tray_create(std::string_view id, const TrayIconImage&,
                                         std::string_view tooltip,
                                         std::function<void(const TrayEvent&)> on_event) {
    tray_id = std::string(id);
    tray_tooltip = std::string(tooltip);
    tray_handler = std::move(on_event);
    return {};
}

bool RecordingShell::tray_set_tooltip(std::string_view id, std::string text) {
    if (id != tray_id) return false;
    tray_tooltip = std::move(text);
    return true;
}

}  // namespace fennimar::test
