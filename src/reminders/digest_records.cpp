/*
 * Supplies the stored texts of the digest enumerations and turns digest records into JSON, using
 * the same texts for enum members.
 */
#include "reminders/digest_records.h"

#include "common/enum_text.h"

namespace fennimar {
namespace {

// Each list follows the declaration order of its enum, so a new enumerator needs its text at the
// same place.
constexpr EnumTexts<3> kDigestStatus{"generated", "shown", "dismissed"};
constexpr EnumTexts<3> kDigestTrigger{"scheduled", "catchup", "manual"};
constexpr EnumTexts<4> kReminderReason{"idle_too_long", "due_soon", "overdue", "paused_too_long"};

}  // namespace

FM_ENUM_TEXT(DigestStatus, kDigestStatus, digest_status_parse)
FM_ENUM_TEXT(DigestTrigger, kDigestTrigger, digest_trigger_parse)
FM_ENUM_TEXT(ReminderReason, kReminderReason, reminder_reason_parse)

void digest_serialize(const Digest& d, Json& obj) {
    obj["id"] = d.id;
    obj["generated_at"] = d.generated_at;
    obj["trigger_type"] = to_text(d.trigger_type);
    obj["status"] = to_text(d.status);
    obj["item_count"] = d.item_count;
    obj["created_at"] = d.created_at;
}

// Unlike digest_serialize, which adds to the caller's object, this builds and returns its own.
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
