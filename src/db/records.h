#pragma once
// Row records, the enumerations stored as lower-case texts, and the JSON form the pages receive
// (snake_case members in declaration order, every member present, null for an absent value).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "db/time_text.h"

namespace fennimar {

// --- enumerations: to_text gives the stored text; *_parse matches it exactly (case, no trim) ---

enum class GoalStatus { Active, Paused, Completed, Archived };
enum class SummaryStatus { None, Pending, Done, Failed };
enum class ProgressSource { QuickCapture, MainWindow };
enum class TodoStatus { Open, Done };
enum class DigestStatus { Generated, Shown, Dismissed };
enum class DigestTrigger { Scheduled, Catchup, Manual };
enum class ReminderReason { IdleTooLong, DueSoon, Overdue, PausedTooLong };
enum class PinMode { Expanded, Collapsed, DockedLeft, DockedRight };
enum class DockSide { Left, Right };
enum class DragSource { Card, Dock };

std::string_view to_text(GoalStatus v);
std::string_view to_text(SummaryStatus v);
std::string_view to_text(ProgressSource v);
std::string_view to_text(TodoStatus v);
std::string_view to_text(DigestStatus v);
std::string_view to_text(DigestTrigger v);
std::string_view to_text(ReminderReason v);
std::string_view to_text(PinMode v);
std::string_view to_text(DockSide v);
std::string_view to_text(DragSource v);

std::optional<GoalStatus> goal_status_parse(std::string_view s);
std::optional<SummaryStatus> summary_status_parse(std::string_view s);
std::optional<ProgressSource> progress_source_parse(std::string_view s);
std::optional<TodoStatus> todo_status_parse(std::string_view s);
std::optional<DigestStatus> digest_status_parse(std::string_view s);
std::optional<DigestTrigger> digest_trigger_parse(std::string_view s);
std::optional<ReminderReason> reminder_reason_parse(std::string_view s);
std::optional<PinMode> pin_mode_parse(std::string_view s);
std::optional<DockSide> dock_side_parse(std::string_view s);
std::optional<DragSource> drag_source_parse(std::string_view s);

// --- records: instants stay time text; std::nullopt is NULL in the row ---

struct Goal {
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> description;
    GoalStatus status = GoalStatus::Active;
    std::optional<std::string> due_date;
    std::string last_activity_at;
    std::optional<std::string> paused_at;
    std::optional<std::string> completed_at;
    std::optional<std::string> archived_at;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> deleted_at;
    std::optional<std::string> ai_summary;
    std::optional<std::string> ai_summary_generated_at;
    SummaryStatus ai_summary_status = SummaryStatus::None;
    std::optional<std::int64_t> parent_id;
};

// A goal with its live-entry count and the raw text of its newest live entry.
struct GoalWithStats {
    Goal goal;
    std::int64_t entry_count = 0;
    std::optional<std::string> latest_text;
};

// Live top-level goals per status; `all` counts every status.
struct GoalCounts {
    std::int64_t all = 0;
    std::int64_t active = 0;
    std::int64_t paused = 0;
    std::int64_t completed = 0;
    std::int64_t archived = 0;
};

struct ProgressEntry {
    std::int64_t id = 0;
    std::int64_t goal_id = 0;
    std::string raw_text;
    ProgressSource source = ProgressSource::MainWindow;
    std::optional<std::string> summary;
    SummaryStatus summary_status = SummaryStatus::None;
    std::optional<std::string> summary_generated_at;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> deleted_at;
};

struct Todo {
    std::int64_t id = 0;
    std::int64_t goal_id = 0;
    std::string text;
    TodoStatus status = TodoStatus::Open;
    std::optional<std::string> done_at;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> deleted_at;
};

struct Digest {
    std::int64_t id = 0;
    std::string generated_at;
    DigestTrigger trigger_type = DigestTrigger::Scheduled;
    DigestStatus status = DigestStatus::Generated;
    std::int64_t item_count = 0;
    std::string created_at;
};

// Title a digest item shows when its goal row no longer exists.
inline constexpr std::string_view kDeletedGoalTitle = "(已删除目标)";

struct DigestItem {
    std::int64_t id = 0;
    std::int64_t digest_id = 0;
    std::int64_t goal_id = 0;
    ReminderReason reason = ReminderReason::IdleTooLong;
    std::string detail;
    std::string goal_title;
    std::string created_at;
};

// Never sent to the pages; `provider_type` stays the stored text.
struct ProviderConfig {
    std::int64_t id = 0;
    std::string name;
    std::string provider_type;
    std::string base_url;
    std::string model;
    std::string api_key_ref;
    bool is_default = false;
    bool enabled = true;
    std::string created_at;
};

// --- insert inputs, members in binding order ---

struct NewGoal {
    std::string title;
    std::optional<std::string> description;
    std::optional<Instant> due_date;
    std::optional<std::int64_t> parent_id;
};

struct NewProgressEntry {
    std::int64_t goal_id = 0;
    std::string raw_text;
    ProgressSource source = ProgressSource::MainWindow;
    std::optional<Instant> created_at;  // none means now
};

struct NewProviderConfig {
    std::string name;
    std::string provider_type;
    std::string base_url;
    std::string model;
    std::string api_key_ref;
    bool is_default = false;
};

// --- JSON: *_serialize into an open object the caller continues, *_to_json / others whole ---

void goal_serialize(const Goal& g, Json& obj);
Json goal_to_json(const Goal& g);
Json goal_with_stats_serialize(const GoalWithStats& g);
Json goal_counts_serialize(const GoalCounts& c);
Json progress_entry_serialize(const ProgressEntry& e);
Json todo_serialize(const Todo& t);
void digest_serialize(const Digest& d, Json& obj);
Json digest_item_serialize(const DigestItem& i);

}  // namespace fennimar
