#pragma once
// JSON as the pages receive it: members keep the order they were written in.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fennimar {

// Object members stay in insertion order (plain nlohmann::json would sort them).
using Json = nlohmann::ordered_json;

// An absent value is written as null: every member is always present.
template <class T>
Json json_or_null(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Compact text, non-ASCII as UTF-8; invalid UTF-8 in a stored text becomes U+FFFD instead of
// failing.
inline std::string json_dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace fennimar
