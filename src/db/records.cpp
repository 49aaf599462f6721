/*
 * Holds the stored texts of the enumerations and builds the JSON objects for goals, counts,
 * progress entries and to-dos. Goal objects are built in layers: goal_serialize fills an object it
 * is given, goal_to_json wraps that, and the version with statistics adds its members to the
 * result. Absent optionals go through json_or_null, and enumerations are written as the same texts
 * the rows hold.
 */
#include "db/records.h"

#include "common/enum_text.h"

namespace fennimar {
namespace {

// Each table lists its texts in the declaration order of its enumeration. They are stored data:
// after renaming one, rows holding the old text no longer parse, and reading such a progress entry
// fails.
constexpr EnumTexts<4> kGoalStatus{"active", "paused", "completed", "archived"};
constexpr EnumTexts<4> kSummaryStatus{"none", "pending", "done", "failed"};
constexpr EnumTexts<2> kProgressSource{"quick_capture", "main_window"};
constexpr EnumTexts<2> kTodoStatus{"open", "done"};

}  // namespace

FM_ENUM_TEXT(GoalStatus, kGoalStatus, goal_status_parse)
FM_ENUM_TEXT(SummaryStatus, kSummaryStatus, summary_status_parse)
FM_ENUM_TEXT(ProgressSource, kProgressSource, progress_source_parse)
FM_ENUM_TEXT(TodoStatus, kTodoStatus, todo_status_parse)

void goal_serialize(const Goal& g, Json& obj) {
    obj["id"] = g.id;
    obj["title"] = g.title;
    obj["description"] = json_or_null(g.description);
    obj["status"] = to_text(g.status);
    obj["due_date"] = json_or_null(g.due_date);
    obj["last_activity_at"] = g.last_activity_at;
    obj["paused_at"] = json_or_null(g.paused_at);
    obj["completed_at"] = json_or_null(g.completed_at);
    obj["archived_at"] = json_or_null(g.archived_at);
    obj["created_at"] = g.created_at;
    obj["updated_at"] = g.updated_at;
    obj["deleted_at"] = json_or_null(g.deleted_at);
    obj["ai_summary"] = json_or_null(g.ai_summary);
    obj["ai_summary_generated_at"] = json_or_null(g.ai_summary_generated_at);
    // Not nullable, unlike the two summary members before it: a goal without a summary sends the
    // text "none".
    obj["ai_summary_status"] = to_text(g.ai_summary_status);
    obj["parent_id"] = json_or_null(g.parent_id);
}

Json goal_to_json(const Goal& g) {
    Json obj = Json::object();
    goal_serialize(g, obj);
    return obj;
}

// The statistics sit beside the goal's own members, not in a nested object, so a new Goal member
// must not be called entry_count or latest_text.
Json goal_with_stats_serialize(const GoalWithStats& g) {
    Json obj = goal_to_json(g.goal);
    obj["entry_count"] = g.entry_count;
    obj["latest_text"] = json_or_null(g.latest_text);
    return obj;
}

// `all` is copied, not summed from the four statuses, so whoever fills GoalCounts must keep it
// consistent.
Json goal_counts_serialize(const GoalCounts& c) {
    Json obj = Json::object();
    obj["all"] = c.all;
    obj["active"] = c.active;
    obj["paused"] = c.paused;
    obj["completed"] = c.completed;
    obj["archived"] = c.archived;
    return obj;
}

// The row's sync_id and dirty columns are not part of the record and so do not reach the pages.
Json progress_entry_serialize(const ProgressEntry& e) {
    Json obj = Json::object();
    obj["id"] = e.id;
    obj["goal_id"] = e.goal_id;
    obj["raw_text"] = e.raw_text;
    obj["source"] = to_text(e.source);
    obj["summary"] = json_or_null(e.summary);
    obj["summary_status"] = to_text(e.summary_status);
    obj["summary_generated_at"] = json_or_null(e.summary_generated_at);
    obj["created_at"] = e.created_at;
    obj["updated_at"] = e.updated_at;
    obj["deleted_at"] = json_or_null(e.deleted_at);
    return obj;
}

// status and done_at are written independently; nothing here checks that they agree.
Json todo_serialize(const Todo& t) {
    Json obj = Json::object();
    obj["id"] = t.id;
    obj["goal_id"] = t.goal_id;
    obj["text"] = t.text;
    obj["status"] = to_text(t.status);
    obj["done_at"] = json_or_null(t.done_at);
    obj["created_at"] = t.created_at;
    obj["updated_at"] = t.updated_at;
    obj["deleted_at"] = json_or_null(t.deleted_at);
    return obj;
}

}  // namespace fennimar
