#include "ipc/views.h"

#include <cmath>

#include "ipc/answer.h"

namespace fennimar {

Json to_json(const Goal& v) {
    return goal_to_json(v);
}
Json to_json(const GoalWithStats& v) {
    return goal_with_stats_serialize(v);
}
Json to_json(const ProgressEntry& v) {
    return progress_entry_serialize(v);
}
Json to_json(const Todo& v) {
    return todo_serialize(v);
}

Json to_json(const DigestWithItems& v) {
    Json o = Json::object();
    digest_serialize(v.digest, o);
    Json items = Json::array();
    for (const auto& item : v.items) items.push_back(digest_item_serialize(item));
    o["items"] = std::move(items);
    return o;
}

Json to_json(const PinGoal& v) {
    Json o = Json::object();
    o["id"] = v.id;
    o["title"] = v.title;
    o["status"] = v.status;
    o["open_todos"] = v.open_todos;
    return o;
}

Json to_json(const ProviderView& v) {
    Json o = Json::object();
    o["id"] = v.id;
    o["name"] = v.name;
    o["provider_type"] = v.provider_type;
    o["base_url"] = v.base_url;
    o["model"] = v.model;
    o["is_default"] = v.is_default;
    o["enabled"] = v.enabled;
    o["key_hint"] = json_or_null(v.key_hint);
    return o;
}

Json to_json(const ReminderSettings& v) {
    Json o = Json::object();
    o["enabled"] = v.enabled;
    o["weekday"] = v.weekday;
    o["hour"] = v.hour;
    o["idle_days"] = v.idle_days;
    o["due_soon_days"] = v.due_soon_days;
    o["paused_days"] = v.paused_days;
    return o;
}

Json to_json(const ReportStart& v) {
    Json o = Json::object();
    o["empty"] = v.empty;
    o["req_id"] = v.req_id;
    o["truncated"] = v.truncated;
    return o;
}

Json to_json(const ParsedCapture& v) {
    Json o = Json::object();
    o["progress"] = v.progress;
    o["todos"] = to_json(v.todos);
    return o;
}

Json to_json(const AuthState& v) {
    Json o = Json::object();
    o["user_id"] = v.user_id;
    o["phone"] = v.phone;
    return o;
}

Json to_json(const SyncStatus& v) {
    Json o = Json::object();
    o["logged_in"] = v.logged_in;
    o["phone"] = json_or_null(v.phone);
    o["last_ok_at"] = json_or_null(v.last_ok_at);
    o["interval_secs"] = v.interval_secs;
    return o;
}

Json to_json(const SyncResult& v) {
    Json o = Json::object();
    o["pushed"] = v.pushed;
    o["pulled"] = v.pulled;
    return o;
}

Json to_json(const PinState& v) {
    Json o = Json::object();
    o["mode"] = to_text(v.mode);
    o["peeking"] = v.peeking;
    o["dock_monitor"] = json_or_null(v.dock_monitor);
    o["dock_y_ratio"] = std::isfinite(v.dock_y_ratio) ? Json(v.dock_y_ratio) : Json(nullptr);
    o["drag_session_id"] = v.drag_session_id;
    return o;
}

}  // namespace fennimar
