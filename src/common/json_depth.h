#pragma once
// Nesting depth of JSON text from outside, measured before any parser or copy recurses into it.

#include <cstddef>
#include <string_view>

namespace fennimar {

// Whether JSON text nests arrays and objects deeper than `limit`, found without parsing it.
// Exact for every text that parses; text that does not is refused by the parser anyway.
[[nodiscard]] bool json_nested_deeper_than(std::string_view text, std::size_t limit);

}  // namespace fennimar
