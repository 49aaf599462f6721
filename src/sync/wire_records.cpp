/*
 * Converts sync records between JSON and the program's types, in both directions. An incoming
 * value passes a depth check and is then read by name from an object or by position from an array;
 * the first fault found ends the read with a text that describes it. Text input is scanned under
 * wire_json_limits first and then takes the same route. Outgoing records are built as values for a
 * push, or written straight to text by remote_record_to_str.
 */
#include "sync/wire_records.h"

#include <array>
#include <cctype>
#include <set>
#include <vector>

#include "common/json_scan.h"

namespace fennimar {
namespace {

constexpr std::string_view kStructName = "struct RemoteRecord";

// Scalars are shown with their value, containers by type alone, which keeps the error short
// however much they hold. With invalid_type, the number 5 in place of a text gives "invalid type:
// integer `5`, expected a string".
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
    // A null payload and an absent one end up the same: no payload.
    if (v.is_null()) return std::nullopt;
    return std::move(v);
}

// Unknown names are skipped. `deleted` and `payload` may be absent and then keep the defaults of
// RemoteRecord, but a null `deleted` is a wrong type, not an absent one. The flags tell a missing
// member from an empty text, which is accepted.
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

// The positions are id, kind, payload, updated_at and deleted; only the last may be left off, so 4
// or 5 elements are accepted.
Result<RemoteRecord> from_array(WireJson& arr) {
    const std::size_t n = arr.size();
    if (n > 5)
        return fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    if (n < 4) {
        // The length told is the index of the first required element that is missing: 0 for id, 1
        // for kind, and 3 for updated_at with either 2 or 3 elements, because the payload at index
        // 2 is not a required one.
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
    // One entry per open container, so the stack's size is the depth of the container being
    // walked. Were the limit 2, [[1]] would pass (1 + 1 = 2), while the innermost array of [[[1]]]
    // would give 2 + 1 = 3 and be refused.
    std::vector<Level> stack{{value.cbegin(), value.cend()}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.at == top.end) {
            stack.pop_back();
            continue;
        }
        // The iterator moves on before the push below, which may reallocate the stack and leave
        // `top` dangling.
        const WireJson& child = *top.at++;
        if (!child.is_structured()) continue;
        if (stack.size() + 1 > kWireDepthLimit) return true;
        // An empty container has counted towards the depth above but holds nothing to visit.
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

// Compact, with non-ASCII text left as it is. Invalid UTF-8 is written as the replacement
// character; the default handler of dump would throw instead.
std::string wire_dump(const WireJson& value) {
    return value.dump(-1, ' ', false, WireJson::error_handler_t::replace);
}

WireJson push_record_serialize(const PushRecord& r) {
    WireJson o = WireJson::object();
    o["id"] = r.id;
    o["kind"] = r.kind;
    // An absent payload leaves the member out altogether, whereas remote_record_to_str writes it
    // as null.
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

// Takes the value over so that the payload can be moved out of it. The depth check must stay ahead
// of the readers.
Result<RemoteRecord> remote_record_from_value(WireJson value) {
    if (nested_too_deep(value)) return fail(too_deep());
    if (value.is_object()) return from_object(value);
    if (value.is_array()) return from_array(value);
    return fail(invalid_type(value, kStructName));
}

// All or nothing: one bad record fails the whole list, and the records already read are dropped.
// Depth is measured for each record by itself, so the surrounding array does not count. An empty
// array gives an empty list.
Result<std::vector<RemoteRecord>> remote_records_from_value(WireJson value) {
    std::vector<RemoteRecord> out;
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    out.reserve(value.size());
    for (auto& el : value) out.push_back(FM_TRY(remote_record_from_value(std::move(el))));
    return out;
}

JsonLimits wire_json_limits(std::size_t max_bytes) {
    return JsonLimits{.max_depth = kWireDepthLimit, .max_bytes = max_bytes, .utf8 = true};
}

std::string wire_json_error_text(const JsonScanError& e, std::string_view text) {
    const auto at = [&](std::string_view what, std::size_t pos) { return std::string(what) + " at byte " + std::to_string(pos); };
    switch (e.fault) {
        case JsonFault::TooLarge: return at("text of " + std::to_string(text.size()) + " bytes is too long", e.at);
        case JsonFault::TooDeep: return at("nested deeper than " + std::to_string(kWireDepthLimit) + " levels", e.at);
        case JsonFault::EndOfText: return at("unterminated string", e.at);
        case JsonFault::ControlCharacter: return at("control character in a string", e.at + 1);
        case JsonFault::InvalidUtf8: return at("invalid UTF-8 in a string", e.at);
        case JsonFault::InvalidEscape: return at("invalid escape", e.at + 1);
        case JsonFault::InvalidHexEscape: {
            // Too short is told at the escape's digits, a wrong digit just after it.
            std::size_t pos = e.at;
            if (e.at + 4 <= text.size()) {
                while (std::isxdigit(static_cast<unsigned char>(text[pos]))) ++pos;
                ++pos;
            }
            return at("invalid \\u escape", pos);
        }
        case JsonFault::LoneLowSurrogate:
        case JsonFault::MissingLowSurrogate:
        case JsonFault::InvalidLowSurrogate: return at("unpaired surrogate", e.at);
        case JsonFault::DigitExpected:
            switch (e.part) {
                case JsonNumberPart::Integer: return at("expected a value", e.at);
                case JsonNumberPart::Fraction: return at("expected digits after '.'", e.at);
                case JsonNumberPart::Exponent: return at("expected digits in the exponent", e.at);
            }
            // A number part other than these three gets the general text at the end.
            break;
        case JsonFault::InvalidLiteral: return at("invalid literal", e.at);
        case JsonFault::NumberOutOfRange: return at("number out of range", e.at);
        case JsonFault::NameExpected: return at("expected a member name", e.at);
        case JsonFault::ColonExpected: return at("expected ':'", e.at);
        case JsonFault::ObjectEndExpected: return at("expected '}'", e.at);
        case JsonFault::ArrayEndExpected: return at("expected ']'", e.at);
        case JsonFault::TrailingText: return at("trailing characters after the value", e.at);
    }
    return at("invalid JSON", e.at);
}

Result<RemoteRecord> remote_record_from_str(std::string_view text) {
    // Read by the common reader: nesting is refused as the text is read, and a repeated member
    // of the record is caught there too (a value would keep only one of them).
    JsonScanner in(text, wire_json_limits(text.size()));
    // Remembered instead of returned at once, so that a syntax error later in the text is reported
    // in preference to it. It still comes before any complaint about a wrong type or a missing
    // member. Only the first repeated name is kept.
    std::optional<std::string> duplicate;
    JsonScan<WireJson> read = [&]() -> JsonScan<WireJson> {
        // Anything but an object goes to the common reader from depth 0. For an object, the braces
        // are the first level, so its members are read at depth 1.
        if (in.peek() != '{') return json_value_read<WireJson>(in, 0);
        WireJson obj = WireJson::object();
        std::set<std::string> seen;
        FM_TRY_VOID(json_items(in, 1, '}', JsonFault::ObjectEndExpected, [&]() -> JsonScan<void> {
            std::string key = FM_TRY(json_member_name(in));
            // Names unknown to the record count as well, but repeats inside a nested object are
            // not looked for here. The name must be copied before the next line moves it away.
            if (!seen.insert(key).second && !duplicate) duplicate = key;
            obj[std::move(key)] = FM_TRY(json_value_read<WireJson>(in, 1));
            return {};
        }));
        return obj;
    }();
    if (read && !in.at_end()) read = fail(JsonScanError{JsonFault::TrailingText, in.pos()});
    // Excess nesting gets the same text as remote_record_from_value gives, without a byte
    // position.
    if (!read) return fail(read.error().fault == JsonFault::TooDeep ? too_deep() : wire_json_error_text(read.error(), text));
    if (duplicate) return fail("duplicate field `" + *duplicate + "`");
    return remote_record_from_value(std::move(*read));
}

// Texts pass through wire_dump for their quotes and escapes. A record without payload comes out as
// {"id":"a","kind":"k","payload":null,"updated_at":"t","deleted":false}, and
// remote_record_from_str reads that null back as no payload.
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
