#pragma once
// Trimming of user texts: leading and trailing characters of the Unicode White_Space
// property go, the ideographic space U+3000 included; inner characters stay.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennimar {

// The text without its leading and trailing white space.
std::string text_trim(std::string_view text);

// Absent when the input is absent or blank, else the trimmed copy.
std::optional<std::string> optional_text_trim(const std::optional<std::string>& text);

// The trimmed texts that are not blank, in input order.
std::vector<std::string> todo_texts_clean(std::vector<std::string> texts);

// As todo_texts_clean, but stops as soon as it holds `limit` texts (0 gives none).
std::vector<std::string> todo_texts_clean_limited(std::vector<std::string> texts,
                                                  std::size_t limit);

}  // namespace fennimar
