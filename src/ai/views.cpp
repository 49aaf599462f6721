/*
 * Builds the JSON answers member by member, so a field added to a struct stays out of the answer
 * until it is written here.
 */
#include "ai/views.h"

#include "ipc/answer.h"

namespace fennimar {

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

Json to_json(const ParsedCapture& v) {
    Json o = Json::object();
    o["progress"] = v.progress;
    // Resolves to a to_json overload for string lists, which views.h does not declare itself.
    o["todos"] = to_json(v.todos);
    return o;
}

Json to_json(const ReportStart& v) {
    Json o = Json::object();
    o["empty"] = v.empty;
    o["req_id"] = v.req_id;
    o["truncated"] = v.truncated;
    return o;
}

}  // namespace fennimar
