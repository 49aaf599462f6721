#include "sync/wire_records.h"

#include <array>
#include <set>
#include <vector>

#include "common/json_depth.h"

namespace fennimar {
namespace {

constexpr std::string_view kStructName = "struct RemoteRecord";

std::string describe(const WireJson& v) {
    switch (v.type()) {
        case WireJson::value_t::null:
            return "null";
        case WireJson::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case WireJson::value_t::number_integer:
        case WireJson::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case WireJson::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case WireJson::value_t::string:
            return "string " + v.dump();
        case WireJson::value_t::array:
            return "sequence";
        case WireJson::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const WireJson& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const WireJson& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    return v.get<std::string>();
}

Result<bool> read_bool(const WireJson& v) {
    if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

// Takes the payload out of the record's value, which the caller gives up.
std::optional<WireJson> read_payload(WireJson& v) {
    if (v.is_null()) return std::nullopt;
    return std::move(v);
}

Result<RemoteRecord> from_object(WireJson& obj) {
    RemoteRecord r;
    bool has_id = false, has_kind = false, has_updated = false;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string& key = it.key();
        if (key == "id") {
            r.id = FM_TRY(read_string(it.value()));
            has_id = true;
        } else if (key == "kind") {
            r.kind = FM_TRY(read_string(it.value()));
            has_kind = true;
        } else if (key == "updated_at") {
            r.updated_at = FM_TRY(read_string(it.value()));
            has_updated = true;
        } else if (key == "deleted") {
            r.deleted = FM_TRY(read_bool(it.value()));
        } else if (key == "payload") {
            r.payload = read_payload(it.value());
        }
    }
    if (!has_id) return fail(std::string("missing field `id`"));
    if (!has_kind) return fail(std::string("missing field `kind`"));
    if (!has_updated) return fail(std::string("missing field `updated_at`"));
    return r;
}

Result<RemoteRecord> from_array(WireJson& arr) {
    const std::size_t n = arr.size();
    if (n > 5)
        return fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    if (n < 4) {
        const std::size_t shown = n < 2 ? n : 3;
        return fail("invalid length " + std::to_string(shown) + ", expected " +
                    std::string(kStructName) + " with 5 elements");
    }
    RemoteRecord r;
    r.id = FM_TRY(read_string(arr[0]));
    r.kind = FM_TRY(read_string(arr[1]));
    r.payload = read_payload(arr[2]);
    r.updated_at = FM_TRY(read_string(arr[3]));
    if (n == 5) r.deleted = FM_TRY(read_bool(arr[4]));
    return r;
}

// Whether a value nests deeper than kWireDepthLimit, found without recursing: a parsed value
// may come from a reader that does not limit nesting, and copying or writing such a value
// recurses once per level.
bool nested_too_deep(const WireJson& value) {
    struct Level {
        WireJson::const_iterator at, end;
    };
    if (!value.is_structured()) return false;
    std::vector<Level> stack{{value.cbegin(), value.cend()}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.at == top.end) {
            stack.pop_back();
            continue;
        }
        const WireJson& child = *top.at++;
        if (!child.is_structured()) continue;
        if (stack.size() + 1 > kWireDepthLimit) return true;
        if (!child.empty()) stack.push_back({child.cbegin(), child.cend()});
    }
    return false;
}

std::string too_deep() {
    return "nested deeper than " + std::to_string(kWireDepthLimit) + " levels";
}

}  // namespace

std::string wire_invalid_type(const WireJson& value, std::string_view expected) {
    return invalid_type(value, expected);
}

std::string wire_dump(const WireJson& value) {
    return value.dump(-1, ' ', false, WireJson::error_handler_t::replace);
}

WireJson push_record_serialize(const PushRecord& r) {
    WireJson o = WireJson::object();
    o["id"] = r.id;
    o["kind"] = r.kind;
    if (r.payload) o["payload"] = *r.payload;
    o["updated_at"] = r.updated_at;
    o["deleted"] = r.deleted;
    return o;
}

WireJson push_records_to_value(const std::vector<PushRecord>& records) {
    WireJson a = WireJson::array();
    for (const auto& r : records) a.push_back(push_record_serialize(r));
    return a;
}

Result<RemoteRecord> remote_record_from_value(WireJson value) {
    if (nested_too_deep(value)) return fail(too_deep());
    if (value.is_object()) return from_object(value);
    if (value.is_array()) return from_array(value);
    return fail(invalid_type(value, kStructName));
}

Result<std::vector<RemoteRecord>> remote_records_from_value(WireJson value) {
    std::vector<RemoteRecord> out;
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    out.reserve(value.size());
    for (auto& el : value) out.push_back(FM_TRY(remote_record_from_value(std::move(el))));
    return out;
}

Result<RemoteRecord> remote_record_from_str(std::string_view text) {
    if (json_nested_deeper_than(text, kWireDepthLimit)) return fail(too_deep());
    // A parsed value keeps one member per name, so repeats are caught while parsing.
    std::set<std::string> seen;
    std::optional<std::string> duplicate;
    auto watch = [&](int depth, WireJson::parse_event_t event, WireJson& parsed) {
        if (depth == 1 && event == WireJson::parse_event_t::key && !duplicate) {
            const std::string key = parsed.get<std::string>();
            if (!seen.insert(key).second) duplicate = key;
        }
        return true;
    };
    WireJson value;
    try {
        value = WireJson::parse(text.begin(), text.end(), watch);
    } catch (const WireJson::exception& e) {
        return fail(std::string(e.what()));
    }
    if (duplicate) return fail("duplicate field `" + *duplicate + "`");
    return remote_record_from_value(std::move(value));
}

std::string remote_record_to_str(const RemoteRecord& r) {
    // Written member by member: the payload is not copied into a new value first.
    std::string out = "{\"id\":" + wire_dump(WireJson(r.id));
    out += ",\"kind\":" + wire_dump(WireJson(r.kind));
    out += ",\"payload\":" + (r.payload ? wire_dump(*r.payload) : std::string("null"));
    out += ",\"updated_at\":" + wire_dump(WireJson(r.updated_at));
    out += r.deleted ? ",\"deleted\":true}" : ",\"deleted\":false}";
    return out;
}

}  // namespace fennimar
