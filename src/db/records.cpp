#include "db/records.h"

#include <array>
#include <utility>

namespace fennimar {
namespace {

// Texts in declaration order: the one table both directions of each conversion read.
template <class E, size_t N>
using Texts = std::array<std::string_view, N>;

constexpr Texts<GoalStatus, 4> kGoalStatus{"active", "paused", "completed", "archived"};
constexpr Texts<SummaryStatus, 4> kSummaryStatus{"none", "pending", "done", "failed"};
constexpr Texts<ProgressSource, 2> kProgressSource{"quick_capture", "main_window"};
constexpr Texts<TodoStatus, 2> kTodoStatus{"open", "done"};
constexpr Texts<DigestStatus, 3> kDigestStatus{"generated", "shown", "dismissed"};
constexpr Texts<DigestTrigger, 3> kDigestTrigger{"scheduled", "catchup", "manual"};
constexpr Texts<ReminderReason, 4> kReminderReason{"idle_too_long", "due_soon", "overdue",
                                                   "paused_too_long"};
constexpr Texts<PinMode, 4> kPinMode{"expanded", "collapsed", "docked_left", "docked_right"};
constexpr Texts<DockSide, 2> kDockSide{"left", "right"};
constexpr Texts<DragSource, 2> kDragSource{"card", "dock"};

template <class E, size_t N>
std::optional<E> parse_in(const std::array<std::string_view, N>& texts, std::string_view s) {
    for (size_t i = 0; i < N; ++i) {
        if (texts[i] == s) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace

#define FM_ENUM_TEXT(Enum, table, parse_name)            \
    std::string_view to_text(Enum v) {                   \
        return table[static_cast<size_t>(v)];            \
    }                                                    \
    std::optional<Enum> parse_name(std::string_view s) { \
        return parse_in<Enum>(table, s);                 \
    }

FM_ENUM_TEXT(GoalStatus, kGoalStatus, goal_status_parse)
FM_ENUM_TEXT(SummaryStatus, kSummaryStatus, summary_status_parse)
FM_ENUM_TEXT(ProgressSource, kProgressSource, progress_source_parse)
FM_ENUM_TEXT(TodoStatus, kTodoStatus, todo_status_parse)
FM_ENUM_TEXT(DigestStatus, kDigestStatus, digest_status_parse)
FM_ENUM_TEXT(DigestTrigger, kDigestTrigger, digest_trigger_parse)
FM_ENUM_TEXT(ReminderReason, kReminderReason, reminder_reason_parse)
FM_ENUM_TEXT(PinMode, kPinMode, pin_mode_parse)
FM_ENUM_TEXT(DockSide, kDockSide, dock_side_parse)
FM_ENUM_TEXT(DragSource, kDragSource, drag_source_parse)

#undef FM_ENUM_TEXT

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
    obj["ai_summary_status"] = to_text(g.ai_summary_status);
    obj["parent_id"] = json_or_null(g.parent_id);
}

Json goal_to_json(const Goal& g) {
    Json obj = Json::object();
    goal_serialize(g, obj);
    return obj;
}

Json goal_with_stats_serialize(const GoalWithStats& g) {
    Json obj = goal_to_json(g.goal);
    obj["entry_count"] = g.entry_count;
    obj["latest_text"] = json_or_null(g.latest_text);
    return obj;
}

Json goal_counts_serialize(const GoalCounts& c) {
    Json obj = Json::object();
    obj["all"] = c.all;
    obj["active"] = c.active;
    obj["paused"] = c.paused;
    obj["completed"] = c.completed;
    obj["archived"] = c.archived;
    return obj;
}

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

void digest_serialize(const Digest& d, Json& obj) {
    obj["id"] = d.id;
    obj["generated_at"] = d.generated_at;
    obj["trigger_type"] = to_text(d.trigger_type);
    obj["status"] = to_text(d.status);
    obj["item_count"] = d.item_count;
    obj["created_at"] = d.created_at;
}

Json digest_item_serialize(const DigestItem& i) {
    Json obj = Json::object();
    obj["id"] = i.id;
    obj["digest_id"] = i.digest_id;
    obj["goal_id"] = i.goal_id;
    obj["reason"] = to_text(i.reason);
    obj["detail"] = i.detail;
    obj["goal_title"] = i.goal_title;
    obj["created_at"] = i.created_at;
    return obj;
}

}  // namespace fennimar
