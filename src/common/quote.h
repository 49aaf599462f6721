#pragma once
// A text shown inside a diagnostic: double-quoted, with quotation marks, backslashes and control
// characters escaped, so a message line never breaks or hides characters.

#include <string>
#include <string_view>

namespace fennimar {

// "\"a\\\"b\\n\"" for a"b and a line break; other control characters as \u{1b}.
std::string debug_quoted(std::string_view s);

}  // namespace fennimar
