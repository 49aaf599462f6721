#pragma once
// Row records of goals, progress entries and to-dos, the enumerations stored as lower-case texts,
// and the JSON form the pages receive (snake_case members in declaration order, every member
// present, null for an absent value). A feature's own tables keep their records in its folder.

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

std::string_view to_text(GoalStatus v);
std::string_view to_text(SummaryStatus v);
std::string_view to_text(ProgressSource v);
std::string_view to_text(TodoStatus v);

std::optional<GoalStatus> goal_status_parse(std::string_view s);
std::optional<SummaryStatus> summary_status_parse(std::string_view s);
std::optional<ProgressSource> progress_source_parse(std::string_view s);
std::optional<TodoStatus> todo_status_parse(std::string_view s);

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

// --- JSON: *_serialize into an open object the caller continues, *_to_json / others whole ---

void goal_serialize(const Goal& g, Json& obj);
Json goal_to_json(const Goal& g);
Json goal_with_stats_serialize(const GoalWithStats& g);
Json goal_counts_serialize(const GoalCounts& c);
Json progress_entry_serialize(const ProgressEntry& e);
Json todo_serialize(const Todo& t);

// The records as whole answers.
inline Json to_json(const Goal& v) {
    return goal_to_json(v);
}
inline Json to_json(const GoalWithStats& v) {
    return goal_with_stats_serialize(v);
}
inline Json to_json(const ProgressEntry& v) {
    return progress_entry_serialize(v);
}
inline Json to_json(const Todo& v) {
    return todo_serialize(v);
}

}  // namespace fennimar
