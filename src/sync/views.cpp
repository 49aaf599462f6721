/*
 * Turns the command results into JSON objects for the pages. A missing phone is empty text in an
 * AuthState but null in a SyncStatus, which passes its optionals through json_or_null.
 */
#include "sync/views.h"

namespace fennimar {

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

}  // namespace fennimar
