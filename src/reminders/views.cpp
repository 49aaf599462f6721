/*
 * Builds the JSON answers member by member; the order of the assignments is the order of the
 * output, so moving a line changes what the page receives.
 */
#include "reminders/views.h"

#include <utility>

namespace fennimar {

Json to_json(const DigestWithItems& v) {
    Json o = Json::object();
    digest_serialize(v.digest, o);
    // Starts as an array, since an untouched Json would be written as null.
    Json items = Json::array();
    for (const auto& item : v.items) items.push_back(digest_item_serialize(item));
    o["items"] = std::move(items);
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

}  // namespace fennimar
