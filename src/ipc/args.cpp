/*
 * Turns one member of a page's JSON payload into a typed ArgValue or into a refusal text. arg_read
 * settles the cases that need no decoding: a bytes payload, a missing key, a null for an optional
 * kind. What remains goes to decode, which picks a reader by ArgKind; the readers check the JSON
 * type before they convert and show the refused value through found_value_text. Refusals of
 * arg_read are bare reasons, and the caller puts invalid_args_text around them. No state is kept
 * between calls.
 */
#include "ipc/args.h"

#include <charconv>
#include <limits>
#include <optional>

#include "common/float_text.h"
#include "common/quote.h"

namespace fennimar {
namespace {

using json = nlohmann::json;

std::string type_text(const json& found, std::string_view wanted) {
    return "invalid type: " + found_value_text(found) + ", expected " + std::string(wanted);
}

std::string range_text(const json& found, std::string_view wanted) {
    return "invalid value: " + found_value_text(found) + ", expected " + std::string(wanted);
}

std::string variant_text(std::string_view sent, std::string_view a, std::string_view b) {
    return "unknown variant `" + std::string(sent) + "`, expected `" + std::string(a) + "` or `" +
           std::string(b) + "`";
}

// A parsed non-negative integer is stored as unsigned and a negative one as signed, so both forms
// are handled. Only the unsigned form can be too large: 9223372036854775807 passes,
// 9223372036854775808 is an invalid value. A float such as 7.0 is an invalid type, even though it
// is whole.
Result<std::int64_t> read_i64(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail(range_text(v, "i64"));
        }
        return static_cast<std::int64_t>(u);
    }
    return fail(type_text(v, "i64"));
}

Result<std::uint64_t> read_u64(const json& v, std::uint64_t max, std::string_view wanted) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > max) return fail(range_text(v, wanted));
        return u;
    }
    // is_number_integer is true for unsigned storage too, but that returned above, so only signed
    // values arrive here. The sign test must come before the cast: -1 would turn into
    // 18446744073709551615 and pass the u64 limit.
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0 || static_cast<std::uint64_t>(i) > max) return fail(range_text(v, wanted));
        return static_cast<std::uint64_t>(i);
    }
    return fail(type_text(v, wanted));
}

// Integers are accepted as well, so 3 reads as 3.0; beyond 2^53 an integer may be rounded.
Result<double> read_f64(const json& v) {
    if (v.is_number()) return v.get<double>();
    return fail(type_text(v, "f64"));
}

Result<std::string> read_text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return fail(type_text(v, "a string"));
}

// One bad element refuses the whole list, and the text shows that element's value but not its
// position: ["a", 1] gives "invalid type: integer `1`, expected a string". An empty array is a
// valid, empty list.
Result<std::vector<std::string>> read_text_list(const json& v) {
    if (!v.is_array()) return fail(type_text(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(FM_TRY(read_text(e)));
    return out;
}

Result<std::vector<std::int64_t>> read_i64_list(const json& v) {
    if (!v.is_array()) return fail(type_text(v, "a sequence"));
    std::vector<std::int64_t> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(FM_TRY(read_i64(e)));
    return out;
}

// Tells for which kinds an absent or null member counts as "not given". A new optional kind must
// be listed here as well as in decode, or the default makes it a required one.
bool optional_kind(ArgKind kind) {
    switch (kind) {
        case ArgKind::TextOrNull:
        case ArgKind::I64OrNull:
        case ArgKind::F64OrNull:
        case ArgKind::TextListOrNull:
        case ArgKind::DragSourceOrNull:
            return true;
        default:
            return false;
    }
}

template <class T>
Result<ArgValue> widen(Result<T> r) {
    if (!r) return fail(std::move(r).error());
    return ArgValue(std::move(*r));
}

// Expects that arg_read has already dealt with null for the optional kinds, so each of them shares
// the reader of its required counterpart. Null elements inside an optional list are still refused.
Result<ArgValue> decode(const json& v, ArgKind kind) {
    switch (kind) {
        case ArgKind::I64:
        case ArgKind::I64OrNull:
            return widen(read_i64(v));
        // The limit makes the narrowing lossless: 4294967295 passes and 4294967296 is refused. The
        // cast also selects the variant alternative that Call::u32 later asks for; a plain 64-bit
        // value would be stored as the wrong one.
        case ArgKind::U32: {
            auto u = FM_TRY(read_u64(v, std::numeric_limits<std::uint32_t>::max(), "u32"));
            return ArgValue(static_cast<std::uint32_t>(u));
        }
        case ArgKind::U64:
            return widen(read_u64(v, std::numeric_limits<std::uint64_t>::max(), "u64"));
        case ArgKind::F64:
        case ArgKind::F64OrNull:
            return widen(read_f64(v));
        case ArgKind::Bool:
            if (v.is_boolean()) return ArgValue(v.get<bool>());
            return fail(type_text(v, "a boolean"));
        case ArgKind::Text:
        case ArgKind::TextOrNull:
            return widen(read_text(v));
        case ArgKind::TextList:
        case ArgKind::TextListOrNull:
            return widen(read_text_list(v));
        case ArgKind::I64List:
            return widen(read_i64_list(v));
        // A value that is no string is an invalid type, while an unknown string lists the accepted
        // texts: "top" gives "unknown variant `top`, expected `left` or `right`".
        case ArgKind::DockSide: {
            if (!v.is_string()) return fail(type_text(v, "string or map"));
            const auto& s = v.get_ref<const std::string&>();
            if (auto side = dock_side_parse(s)) return ArgValue(*side);
            return fail(variant_text(s, to_text(DockSide::Left), to_text(DockSide::Right)));
        }
        case ArgKind::DragSourceOrNull: {
            if (!v.is_string()) return fail(type_text(v, "string or map"));
            const auto& s = v.get_ref<const std::string&>();
            if (auto source = drag_source_parse(s)) return ArgValue(*source);
            return fail(variant_text(s, to_text(DragSource::Card), to_text(DragSource::Dock)));
        }
    }
    // Every enumerator returns above, so only a value cast from outside the enum gets here.
    return fail(std::string("unknown argument kind"));
}

}  // namespace

// The stored number type decides the wording: 7 is shown as an integer and 7.0 as floating point.
// Lists and objects are named by kind only, without their contents.
std::string found_value_text(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case json::value_t::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
            return "byte array";
        case json::value_t::discarded:
            return "discarded";
    }
    return "unknown";
}

Result<ArgValue> arg_read(const Payload& payload, std::string_view command, const ArgSpec& spec) {
    if (payload.bytes) {
        return fail("command " + std::string(command) + " expected a value for key " +
                    std::string(spec.key) + " but the IPC call used a bytes payload");
    }
    // A payload that is no object, such as an array, counts as one without members: optional
    // arguments come out empty and required ones are reported as missing.
    const json* member = nullptr;
    if (payload.json.is_object()) {
        auto it = payload.json.find(spec.key);
        if (it != payload.json.end()) member = &*it;
    }
    const bool optional = optional_kind(spec.kind);
    if (member == nullptr) {
        if (optional) return ArgValue{};
        return fail("command " + std::string(command) + " missing required key " +
                    std::string(spec.key));
    }
    // Null for a required kind goes on to decode, so the page reads "invalid type: null, expected
    // i64" and not the missing-key text.
    if (member->is_null() && optional) return ArgValue{};
    return decode(*member, spec.kind);
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" +
           std::string(command) + "`. You must call `.manage()` before using this command";
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace fennimar
