#pragma once
// Enumerations kept as lower-case texts (in rows and on the wire). One table of texts in
// declaration order serves both directions, so a text and its parse cannot drift apart.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace fennimar {

template <std::size_t N>
using EnumTexts = std::array<std::string_view, N>;

template <class E, std::size_t N>
constexpr std::string_view enum_text(const EnumTexts<N>& texts, E v) {
    return texts[static_cast<std::size_t>(v)];
}

// An exact, case-sensitive match of the whole text; no trimming.
template <class E, std::size_t N>
constexpr std::optional<E> enum_parse(const EnumTexts<N>& texts, std::string_view s) {
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == s) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace fennimar

// Defines `to_text(Enum)` and `parse_name(text)` over one table of texts.
#define FM_ENUM_TEXT(Enum, table, parse_name)            \
    std::string_view to_text(Enum v) {                   \
        return enum_text(table, v);                      \
    }                                                    \
    std::optional<Enum> parse_name(std::string_view s) { \
        return enum_parse<Enum>(table, s);               \
    }
