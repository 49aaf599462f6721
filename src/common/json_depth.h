#pragma once
// Nesting depth of JSON text, measured before another parser or a copy recurses into it. The
// readers of outside text check depth as they read (common/json_scan.h); this lenient scan stays
// for the page door, whose parser would read on past what the strict reader refuses (a leading
// byte-order mark, for one) and so must be told the depth of the whole text.

#include <cstddef>
#include <string_view>

namespace fennimar {

// Whether JSON text nests arrays and objects deeper than `limit`, found without parsing it.
// Exact for every text that parses; text that does not is refused by the parser anyway.
[[nodiscard]] bool json_nested_deeper_than(std::string_view text, std::size_t limit);

}  // namespace fennimar
