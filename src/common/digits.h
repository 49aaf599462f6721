#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace fennimar {

// A fixed-width field of decimal digits at `pos`; none when it runs past the end or any
// character is not a digit.
inline std::optional<int> fixed_digits(std::string_view s, std::size_t pos, std::size_t width) {
    if (pos + width > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The whole text as a decimal number in T's range: an optional "+" (or "-" where T is signed),
// then digits and nothing else.
template <class T>
std::optional<T> decimal_parse(std::string_view s) {
    bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    bool minus = s.front() == '-';
    if (minus && (plus || std::is_unsigned_v<T>)) return std::nullopt;
    std::size_t first_digit = minus ? 1 : 0;
    if (first_digit >= s.size() || s[first_digit] < '0' || s[first_digit] > '9') {
        return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace fennimar
