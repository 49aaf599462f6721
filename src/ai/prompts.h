#pragma once
// The requests the model-backed features send, built from goal-tracker data, and the reading of
// the model's answer to the splitting request. Pure functions: every text the model sees is
// here, character for character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_client.h"
#include "ai/views.h"
#include "common/result.h"

namespace fennimar {

// The most to-dos a split answers; also written into the splitting prompt.
inline constexpr std::size_t kParseTodoLimit = 10;

// One line of the weekly report's input.
struct ReportLine {
    std::string date_label;
    std::optional<std::string> subgoal_title;  // none for the top-level goal's own entry
    std::string text;
};

struct ReportGoalGroup {
    std::string title;
    std::vector<ReportLine> entries;
};

// One sub-goal's progress texts (oldest first, never empty) in a whole-goal summary.
struct SubgoalSection {
    std::string title;
    std::vector<std::string> texts;
};

// "1. {text}" lines joined by LF, each text trimmed; "(本周暂无进展记录)" for none.
std::string prompt_numbered_list(const std::vector<std::string>& texts);

ChatRequest prompt_progress_parse(std::string_view text, const std::vector<std::string>& existing_todos);
ChatRequest prompt_weekly_report(std::string_view date_range_label, std::string_view mode,
                                 std::string_view style, const std::vector<ReportGoalGroup>& groups,
                                 bool truncated);
ChatRequest prompt_entry_distill(std::string_view title, const std::optional<std::string>& description,
                                 const std::vector<std::string>& texts);
ChatRequest prompt_goal_summary(std::string_view title, const std::optional<std::string>& description,
                                const std::vector<std::string>& texts,
                                const std::vector<SubgoalSection>& sections);
ChatRequest prompt_summary_merge(std::string_view title, const std::optional<std::string>& description,
                                 std::string_view summary, const std::vector<std::string>& texts);

// The splitting answer: fences and surrounding text removed, then read strictly; the error is
// "解析模型返回的 JSON 失败:{reader's text}".
Result<ParsedCapture, std::string> capture_reply_parse(std::string_view reply);

}  // namespace fennimar
