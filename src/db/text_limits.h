#pragma once
// The largest texts a goal, a progress entry and a to-do may hold, in characters (Unicode code
// points, counted and cut by common/utf8). Every command that writes one refuses a longer text,
// and the texts the program writes itself (model summaries) are cut to fit. The sync caps are
// sized from these numbers, so a record this program writes can always be pushed and pulled by
// another device running it.

#include <cstddef>
#include <string>
#include <string_view>

namespace fennimar {

inline constexpr std::size_t kGoalTitleMaxChars = 200;
inline constexpr std::size_t kGoalDescriptionMaxChars = 2000;
// A progress entry's own text: several pages of writing.
inline constexpr std::size_t kNoteMaxChars = 10000;
inline constexpr std::size_t kTodoTextMaxChars = 500;
// A progress entry's summary and a goal's summary.
inline constexpr std::size_t kSummaryMaxChars = 4000;

// The most characters of these texts one row carries: a goal (title, description, summary), a
// progress entry (text, summary) or a to-do (text).
inline constexpr std::size_t kRowTextMaxChars = [] {
    const std::size_t goal = kGoalTitleMaxChars + kGoalDescriptionMaxChars + kSummaryMaxChars;
    const std::size_t note = kNoteMaxChars + kSummaryMaxChars;
    const std::size_t most = goal > note ? goal : note;
    return most > kTodoTextMaxChars ? most : kTodoTextMaxChars;
}();

// "{what}不能超过 {max} 字", the refusal of a text over its limit.
std::string text_too_long(std::string_view what, std::size_t max_chars);

}  // namespace fennimar
