#pragma once
// What a page's call settles with: the command's value as JSON, or one error text sent as a JSON
// string. There is no error object on the command surface.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace fennimar {

struct Answer {
    bool ok = false;
    // Members keep the order they were written in; an error is always a string.
    Json value;

    static Answer success(Json value) { return {true, std::move(value)}; }
    static Answer error(std::string text) { return {false, Json(std::move(text))}; }
};

// The JSON of the plain answer kinds. Records and views have one-argument `to_json` overloads
// next to their writers; lists and optionals of them then work through the templates below.
inline Json to_json(bool v) {
    return v;
}
inline Json to_json(std::int64_t v) {
    return v;
}
inline Json to_json(std::uint64_t v) {
    return v;
}
inline Json to_json(const std::string& v) {
    return v;
}

template <class T>
Json to_json(const std::vector<T>& list) {
    auto out = Json::array();
    for (const auto& item : list) out.push_back(to_json(item));
    return out;
}

template <class T>
Json to_json(const std::optional<T>& value) {
    if (!value) return nullptr;
    return to_json(*value);
}

// A command function's result as the page's answer: its value, null for nothing, or its text.
template <class T>
Answer answer_from(const Result<T>& result) {
    if (!result) return Answer::error(result.error());
    if constexpr (std::is_void_v<T>) {
        return Answer::success(nullptr);
    } else {
        return Answer::success(to_json(*result));
    }
}

// For bodies without an error branch.
template <class T>
Answer answer_value(const T& value) {
    return Answer::success(to_json(value));
}
inline Answer answer_null() {
    return Answer::success(nullptr);
}

}  // namespace fennimar
