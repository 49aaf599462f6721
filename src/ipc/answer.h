#pragma once
// What a page's call settles with: the command's value as JSON, or one error text sent as a JSON
// string. There is no error object on the command surface.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace fennimar {

struct Answer {
    bool ok = false;
    // Members keep the order they were written in; an error is always a string.
    nlohmann::ordered_json value;

    static Answer success(nlohmann::ordered_json value) { return {true, std::move(value)}; }
    static Answer error(std::string text) {
        return {false, nlohmann::ordered_json(std::move(text))};
    }
};

// The JSON of the plain answer kinds. Records and views add their own `answer_json` overloads
// next to their writers; lists and optionals of them then work through the templates below.
inline nlohmann::ordered_json answer_json(bool v) {
    return v;
}
inline nlohmann::ordered_json answer_json(std::int64_t v) {
    return v;
}
inline nlohmann::ordered_json answer_json(std::uint64_t v) {
    return v;
}
inline nlohmann::ordered_json answer_json(const std::string& v) {
    return v;
}

template <class T>
nlohmann::ordered_json answer_json(const std::vector<T>& list) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& item : list) out.push_back(answer_json(item));
    return out;
}

template <class T>
nlohmann::ordered_json answer_json(const std::optional<T>& value) {
    if (!value) return nullptr;
    return answer_json(*value);
}

// A command function's result as the page's answer: its value, null for nothing, or its text.
template <class T>
Answer answer_from(const Result<T>& result) {
    if (!result) return Answer::error(result.error());
    if constexpr (std::is_void_v<T>) {
        return Answer::success(nullptr);
    } else {
        return Answer::success(answer_json(*result));
    }
}

// For bodies without an error branch.
template <class T>
Answer answer_value(const T& value) {
    return Answer::success(answer_json(value));
}
inline Answer answer_null() {
    return Answer::success(nullptr);
}

}  // namespace fennimar
