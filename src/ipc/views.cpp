#include "ipc/views.h"

#include <cmath>

#include "ipc/answer.h"

namespace fennimar {
namespace {

using ojson = Json;

ojson text_or_null(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return *v;
}

}  // namespace

ojson to_json(const Goal& v) {
    return goal_to_json(v);
}
ojson to_json(const GoalWithStats& v) {
    return goal_with_stats_serialize(v);
}
ojson to_json(const ProgressEntry& v) {
    return progress_entry_serialize(v);
}
ojson to_json(const Todo& v) {
    return todo_serialize(v);
}

ojson to_json(const DigestWithItems& v) {
    ojson o = ojson::object();
    digest_serialize(v.digest, o);
    ojson items = ojson::array();
    for (const auto& item : v.items) items.push_back(digest_item_serialize(item));
    o["items"] = std::move(items);
    return o;
}

ojson to_json(const PinGoal& v) {
    ojson o = ojson::object();
    o["id"] = v.id;
    o["title"] = v.title;
    o["status"] = v.status;
    o["open_todos"] = v.open_todos;
    return o;
}

ojson to_json(const ProviderView& v) {
    ojson o = ojson::object();
    o["id"] = v.id;
    o["name"] = v.name;
    o["provider_type"] = v.provider_type;
    o["base_url"] = v.base_url;
    o["model"] = v.model;
    o["is_default"] = v.is_default;
    o["enabled"] = v.enabled;
    o["key_hint"] = text_or_null(v.key_hint);
    return o;
}

ojson to_json(const ReminderSettings& v) {
    ojson o = ojson::object();
    o["enabled"] = v.enabled;
    o["weekday"] = v.weekday;
    o["hour"] = v.hour;
    o["idle_days"] = v.idle_days;
    o["due_soon_days"] = v.due_soon_days;
    o["paused_days"] = v.paused_days;
    return o;
}

ojson to_json(const ReportStart& v) {
    ojson o = ojson::object();
    o["empty"] = v.empty;
    o["req_id"] = v.req_id;
    o["truncated"] = v.truncated;
    return o;
}

ojson to_json(const ParsedCapture& v) {
    ojson o = ojson::object();
    o["progress"] = v.progress;
    o["todos"] = to_json(v.todos);
    return o;
}

ojson to_json(const AuthState& v) {
    ojson o = ojson::object();
    o["user_id"] = v.user_id;
    o["phone"] = v.phone;
    return o;
}

ojson to_json(const SyncStatus& v) {
    ojson o = ojson::object();
    o["logged_in"] = v.logged_in;
    o["phone"] = text_or_null(v.phone);
    o["last_ok_at"] = text_or_null(v.last_ok_at);
    o["interval_secs"] = v.interval_secs;
    return o;
}

ojson to_json(const SyncResult& v) {
    ojson o = ojson::object();
    o["pushed"] = v.pushed;
    o["pulled"] = v.pulled;
    return o;
}

ojson to_json(const PinState& v) {
    ojson o = ojson::object();
    o["mode"] = to_text(v.mode);
    o["peeking"] = v.peeking;
    o["dock_monitor"] = text_or_null(v.dock_monitor);
    o["dock_y_ratio"] = std::isfinite(v.dock_y_ratio) ? ojson(v.dock_y_ratio) : ojson(nullptr);
    o["drag_session_id"] = v.drag_session_id;
    return o;
}

}  // namespace fennimar
