#include "support/recording_shell.h"

#include <utility>

#include "runtime/app_config.h"

namespace fennimar::test {

RecordingShell::RecordingShell() {
    for (const auto& w : app_config().windows) visible_[std::string(w.label)] = w.visible;
    screens_.push_back(
        MonitorInfo{.name = "one", .bounds = {0, 0, 1920, 1080}, .work_area = {}, .scale = 1.0});
}

std::vector<std::string> RecordingShell::ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
}

void RecordingShell::clear_ops() {
    std::lock_guard lock(mutex_);
    ops_.clear();
}

std::vector<Emitted> RecordingShell::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

std::vector<Emitted> RecordingShell::take_emitted() {
    std::lock_guard lock(mutex_);
    return std::exchange(emitted_, {});
}

bool RecordingShell::visible(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = visible_.find(label);
    return it != visible_.end() && it->second;
}

void RecordingShell::set_visible(std::string_view label, bool on) {
    std::lock_guard lock(mutex_);
    visible_[std::string(label)] = on;
}

void RecordingShell::fail(std::string op) {
    std::lock_guard lock(mutex_);
    failing_.insert(std::move(op));
}

std::optional<int> RecordingShell::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

void RecordingShell::clear_exit_status() {
    std::lock_guard lock(mutex_);
    exit_status_.reset();
}

std::string RecordingShell::tray_id() const {
    std::lock_guard lock(mutex_);
    return tray_id_;
}

std::string RecordingShell::tray_tooltip() const {
    std::lock_guard lock(mutex_);
    return tray_tooltip_;
}

void RecordingShell::tray_click(const TrayEvent& event) {
    std::function<void(const TrayEvent&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = tray_handler_;
    }
    // Unlocked: the handler calls back into the shell.
    if (handler) handler(event);
}

void RecordingShell::request_exit(int status) {
    std::lock_guard lock(mutex_);
    exit_status_ = status;
}

bool RecordingShell::op(std::string_view name, std::string_view label, const std::string& args) {
    std::lock_guard lock(mutex_);
    return op_locked(name, label, args);
}

bool RecordingShell::op_locked(std::string_view name, std::string_view label,
                               const std::string& args) {
    if (!visible_.contains(label)) return false;
    ops_.push_back(std::string(name) + " " + std::string(label) + (args.empty() ? "" : " " + args));
    return !failing_.contains(name);
}

void RecordingShell::emit_all(std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({"*", std::string(event), payload});
}

void RecordingShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(label), std::string(event), payload});
}

bool RecordingShell::show(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (!op_locked("show", label)) return false;
    visible_[std::string(label)] = true;
    return true;
}

bool RecordingShell::hide(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (!op_locked("hide", label)) return false;
    visible_[std::string(label)] = false;
    return true;
}

bool RecordingShell::set_size(std::string_view label, Size s) {
    return op("set_size", label, std::to_string(s.width) + "x" + std::to_string(s.height));
}

bool RecordingShell::set_position(std::string_view label, Point p) {
    return op("set_position", label, std::to_string(p.x) + "," + std::to_string(p.y));
}

std::optional<bool> RecordingShell::is_visible(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = visible_.find(label);
    if (it == visible_.end() || failing_.contains("is_visible")) return std::nullopt;
    return it->second;
}

std::vector<MonitorInfo> RecordingShell::monitors() {
    std::lock_guard lock(mutex_);
    return screens_;
}

Result<void> RecordingShell::tray_create(std::string_view id, const TrayIconImage&,
                                         std::string_view tooltip,
                                         std::function<void(const TrayEvent&)> on_event) {
    std::lock_guard lock(mutex_);
    tray_id_ = std::string(id);
    tray_tooltip_ = std::string(tooltip);
    tray_handler_ = std::move(on_event);
    return {};
}

bool RecordingShell::tray_set_tooltip(std::string_view id, std::string text) {
    std::lock_guard lock(mutex_);
    if (id != tray_id_) return false;
    tray_tooltip_ = std::move(text);
    return true;
}

}  // namespace fennimar::test
