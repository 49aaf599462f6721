#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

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

}  // namespace fennimar
