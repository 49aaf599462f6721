#pragma once
// Result views: composed answers of commands, each one JSON object with snake_case members in
// a fixed order, every member always written (null where absent). The goal-tracking views
// (GoalTree, GoalCounts, SidebarState) live with their commands in commands/.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "db/records.h"

namespace fennimar {

// A digest flattened with its items (ascending id) after its own members.
struct DigestWithItems {
    Digest digest;
    std::vector<DigestItem> items;
};

// A pinned goal as the pin card lists it.
struct PinGoal {
    std::int64_t id = 0;
    std::string title;
    std::string status;  // the goal's status text
    std::int64_t open_todos = 0;
};

// A model provider as the pages see it: never the key, only its hint.
struct ProviderView {
    std::int64_t id = 0;
    std::string name;
    std::string provider_type;
    std::string base_url;
    std::string model;
    bool is_default = false;
    bool enabled = false;
    std::optional<std::string> key_hint;
};

struct ReminderSettings {
    bool enabled = false;
    std::uint32_t weekday = 0;  // 0 = Sunday
    std::uint32_t hour = 0;
    std::int64_t idle_days = 0;
    std::int64_t due_soon_days = 0;
    std::int64_t paused_days = 0;
};

struct ReportStart {
    bool empty = false;
    std::uint64_t req_id = 0;
    bool truncated = false;
};

struct ParsedCapture {
    std::string progress;
    std::vector<std::string> todos;
};

struct AuthState {
    std::string user_id;
    std::string phone;
};

struct SyncStatus {
    bool logged_in = false;
    std::optional<std::string> phone;
    std::optional<std::string> last_ok_at;
    std::int64_t interval_secs = 0;
};

struct SyncResult {
    std::int64_t pushed = 0;
    std::int64_t pulled = 0;
};

struct PinState {
    PinMode mode = PinMode::Expanded;
    bool peeking = false;
    std::optional<std::string> dock_monitor;
    double dock_y_ratio = 0.5;
    std::uint64_t drag_session_id = 0;
};

// The records as whole answers.
Json to_json(const Goal& v);
Json to_json(const GoalWithStats& v);
Json to_json(const ProgressEntry& v);
Json to_json(const Todo& v);

Json to_json(const DigestWithItems& v);
Json to_json(const PinGoal& v);
Json to_json(const ProviderView& v);
Json to_json(const ReminderSettings& v);
Json to_json(const ReportStart& v);
Json to_json(const ParsedCapture& v);
Json to_json(const AuthState& v);
Json to_json(const SyncStatus& v);
Json to_json(const SyncResult& v);
Json to_json(const PinState& v);

}  // namespace fennimar
