#pragma once
// JSON as the pages receive it: members keep the order they were written in.

#include <string>

#include <nlohmann/json.hpp>

namespace fennimar {

// Object members stay in insertion order (plain nlohmann::json would sort them).
using Json = nlohmann::ordered_json;

// Compact text, non-ASCII as UTF-8; invalid UTF-8 in a stored text becomes U+FFFD instead of
// failing.
inline std::string json_dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace fennimar
