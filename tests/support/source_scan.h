#pragma once
// Reading names out of page and program sources in tests: the quoted texts that follow a word
// (listen("x"), from "./y", src="/z"), without a regular-expression engine.

#include <string>
#include <string_view>
#include <vector>

namespace fennimar::test {

// Every quoted text ('...' or "...", no escapes) that follows `word` as a whole identifier, with
// only spaces and the characters of `between` (say "(" or "=") in between.
std::vector<std::string> quoted_after(std::string_view text, std::string_view word,
                                      std::string_view between = {});

}  // namespace fennimar::test
