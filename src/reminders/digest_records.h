#pragma once
// Rows of the digest and digest_item tables, their enumerations stored as lower-case texts, and
// their JSON form (snake_case members in declaration order, every member present).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fennimar {

enum class DigestStatus { Generated, Shown, Dismissed };
enum class DigestTrigger { Scheduled, Catchup, Manual };
enum class ReminderReason { IdleTooLong, DueSoon, Overdue, PausedTooLong };

std::string_view to_text(DigestStatus v);
std::string_view to_text(DigestTrigger v);
std::string_view to_text(ReminderReason v);

// Exact matches of the stored texts (case, no trim).
std::optional<DigestStatus> digest_status_parse(std::string_view s);
std::optional<DigestTrigger> digest_trigger_parse(std::string_view s);
std::optional<ReminderReason> reminder_reason_parse(std::string_view s);

// Instants stay time text.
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

// Writes the 6 digest members into an open object the caller continues.
void digest_serialize(const Digest& d, Json& obj);
Json digest_item_serialize(const DigestItem& i);

}  // namespace fennimar
