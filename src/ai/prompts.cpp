/*
 * Builds the chat requests for splitting a note, writing a weekly report, condensing an entry and
 * summarizing a goal, and turns the answer to the split back into a ParsedCapture. Each builder
 * pairs a system text with the rules and a user text with the data, and two_messages puts them in
 * that order along with a temperature and a token limit. The goal prompts share goal_header and
 * prompt_numbered_list, so the same goal is worded alike in each of them.
 */
#include "ai/prompts.h"

#include "ai/json_reader.h"
#include "common/text_trim.h"

namespace fennimar {
namespace {

constexpr std::string_view kEmptyList = "(本周暂无进展记录)";

// Puts a newline between lines and none after the last. The separator depends on the output so far
// being non-empty, so an empty first line would leave no trace.
std::string joined(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (auto line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

ChatRequest two_messages(std::string system, std::string user, float temperature, std::uint32_t max_tokens) {
    ChatRequest r;
    r.messages.push_back(chat_message_system(std::move(system)));
    r.messages.push_back(chat_message_user(std::move(user)));
    r.temperature = temperature;
    r.max_tokens = max_tokens;
    return r;
}

// A missing description and one of blanks alone give the same placeholder, so the model always
// finds a description line. The result ends without a newline; callers add their own blank line.
std::string goal_header(std::string_view title, const std::optional<std::string>& description) {
    std::string out = "目标标题:" + std::string(title) + "\n";
    const std::string desc = description ? text_trim(*description) : std::string();
    if (!desc.empty()) return out + "目标描述(含成功标准):" + desc;
    return out + "目标描述:(未填写)";
}

std::string parse_system_text() {
    const std::string limit = std::to_string(kParseTodoLimit);
    // The line built with the limit is a temporary that joined sees only through a view. It lives
    // until the call has finished, which is enough because joined returns a string of its own.
    return joined({
        "你是一名把随手记录整理成结构化内容的助理。用户会给你一段关于某个目标的混合文本,其中可能夹杂「已经做的进展」和「接下来要做的待办事项」。请把它拆开:",
        "- progress:对已完成/已发生的进展的简洁中文叙述(保留原意,可适当顺句,不要臆造);若原文没有任何进展内容则为空字符串。",
        "- todos:字符串数组,每个元素是一条明确的、将来要做的待办(动词开头、简短);最多 " + limit +
            " 条,超过则只保留最重要的 " + limit +
            " 条;若用户给出「已有待办」,不要输出与之重复或语义相同的条目;若没有待办则为空数组。",
        "严格只输出一个 JSON 对象,形如 {\"progress\":\"...\",\"todos\":[\"...\",\"...\"]},不要输出任何解释、Markdown 代码围栏或多余文字。",
    });
}

JsonRead<ParsedCapture> read_capture(std::string_view text) {
    JsonCursor in(text);
    static constexpr std::string_view fields[] = {"progress", "todos"};
    ParsedCapture out;
    std::vector<bool> seen;
    FM_TRY_VOID(in.read_struct("ParsedCapture", fields, seen, [&](std::size_t i) -> JsonRead<void> {
        if (i == 0) {
            out.progress = FM_TRY(in.read_string());
            return {};
        }
        return in.read_seq("a sequence", [&]() -> JsonRead<void> {
            out.todos.push_back(FM_TRY(in.read_string()));
            return {};
        });
    }));
    FM_TRY_VOID(in.finish());
    return out;
}

}  // namespace

std::string prompt_numbered_list(const std::vector<std::string>& texts) {
    // Happens in a whole-goal summary when the goal has no entries of its own but a sub-goal has
    // some, a case goal_summarize lets through.
    if (texts.empty()) return std::string(kEmptyList);
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += '\n';
        out += std::to_string(i + 1) + ". " + text_trim(texts[i]);
    }
    return out;
}

ChatRequest prompt_progress_parse(std::string_view text, const std::vector<std::string>& existing_todos) {
    std::string user = "待拆分文本:\n" + text_trim(text);
    if (!existing_todos.empty()) {
        user += "\n\n已有待办(用户已手动输入,不要重复输出):\n" + prompt_numbered_list(existing_todos);
    }
    // The lowest temperature of the builders here: less random output suits a reply that has to
    // parse as JSON.
    return two_messages(parse_system_text(), std::move(user), 0.2f, 800);
}

ChatRequest prompt_weekly_report(std::string_view date_range_label, std::string_view mode,
                                 std::string_view style, const std::vector<ReportGoalGroup>& groups,
                                 bool truncated) {
    std::string system = joined({
        "你是一名帮助用户撰写工作周报的助理。用户会给出一段时间范围内、按目标分组的进展记录(每条带日期),以及一句风格要求。请据此写一份中文周报。严格遵守:",
        "1. 只依据给出的进展记录,绝不臆造、不补充记录之外的事实;",
        "2. 输出 Markdown,只允许使用:## / ### 小标题、- 无序列表、1. 有序列表、**加粗**、普通段落;禁止表格、链接、图片、代码块、水平线、emoji 及任何表情符号;",
        "3. 组织方式遵循用户的风格要求(如按天汇总则以日期为小标题);记录已标注日期与星期,归组时以标注为准,不要自行推算;",
        "4. 语言简练务实,直接陈述做了什么、结果如何;不写客套话、不自我评价、不出现「根据记录」「综上」「本周报」这类元话语,不提及你在生成周报这件事;",
        "5. 只输出周报正文,不要任何前后缀说明。",
    });
    // A style of blanks alone is replaced by a request for a day-by-day report, so the style line
    // is never empty.
    std::string trimmed_style = text_trim(style);
    if (trimmed_style.empty()) trimmed_style = "无特殊要求,按天汇总即可";
    std::string user = "汇报时间范围:" + std::string(date_range_label) + "(" + std::string(mode) + ")\n" +
                       "风格要求:" + trimmed_style + "\n\n各目标在该范围内的进展记录:";
    for (const auto& group : groups) {
        user += "\n\n[目标] " + group.title;
        // With date label D, sub-goal S and text T the line reads "- (D)[S] T"; for the goal's own
        // entry it reads "- (D)T".
        for (const auto& line : group.entries) {
            user += "\n- (" + line.date_label + ")";
            if (line.subgoal_title) user += "[" + *line.subgoal_title + "] ";
            user += text_trim(line.text);
        }
    }
    // Tells the model that earlier entries were left out and that the report need not mention it.
    if (truncated) user += "\n\n(注:范围内更早的部分进展因篇幅省略,周报中无需提及此事)";
    return two_messages(std::move(system), std::move(user), 0.4f, 2000);
}

ChatRequest prompt_entry_distill(std::string_view title, const std::optional<std::string>& description,
                                 const std::vector<std::string>& texts) {
    std::string system = joined({
        "你是一名务实的项目进展助理。请基于用户给出的某个长期目标本周的进展原文,提炼出简洁的中文摘要。严格遵守:",
        "1. 只依据原文,绝不臆造或补充原文没有的事实;",
        "2. 用以下三个小标题组织(每条一行,3–5 条要点,没有内容的标题写「无」):",
        "【完成了什么】",
        "【关键结论】",
        "【遇到的问题】",
        "3. 语言简练、面向本人回顾,不要客套与总评。",
    });
    // progress_distill passes a single raw text, so its list has just the item numbered 1.
    std::string user = goal_header(title, description) + "\n\n本周进展原文:\n" + prompt_numbered_list(texts);
    return two_messages(std::move(system), std::move(user), 0.3f, 700);
}

ChatRequest prompt_goal_summary(std::string_view title, const std::optional<std::string>& description,
                                const std::vector<std::string>& texts,
                                const std::vector<SubgoalSection>& sections) {
    std::string system = joined({
        "你是一名帮助用户回顾长期目标的助理。请基于给出的某个目标的全部进展原文,写一段简洁、连贯的中文总结,概括至今做成了什么、目前卡在哪。严格遵守:",
        "1. 只依据原文,绝不臆造;",
        "2. 叙述式段落(2–4 句),不用小标题、不列待办、不写客套;",
        "3. 像本人随手写的回顾笔记:开门见山直接陈述事实,第一句就说事;",
        "4. 禁止套话与元话语:不得出现「根据已有记录」「基于以上内容」「整体来看」「总体而言」「综上」「该目标」「取得了阶段性成果」这类表述,不写评价性总评,不提及你在做总结这件事。",
    });
    std::string user = goal_header(title, description) + "\n\n全部进展原文:\n" + prompt_numbered_list(texts);
    if (!sections.empty()) {
        user += "\n\n各子目标进展(分节,仅供并入整体总结,不要单独罗列):";
        for (const auto& section : sections) {
            // Numbering starts again at 1 in each section, so the sub-goal title is what tells the
            // items apart.
            user += "\n\n[子目标] " + section.title + "\n" + prompt_numbered_list(section.texts);
        }
    }
    return two_messages(std::move(system), std::move(user), 0.4f, 600);
}

ChatRequest prompt_summary_merge(std::string_view title, const std::optional<std::string>& description,
                                 std::string_view summary, const std::vector<std::string>& texts) {
    std::string system =
        "你是一名帮助用户维护目标总结的助理。用户会给你某目标已有的总结,以及若干新增的进展原文。请把新进展融合进原总结,输出一段更新后的、简洁连贯的中文叙述式总结。严格遵守:只依据已有总结与新进展、不臆造;仍是叙述式段落(2–4 句),不用小标题、不列待办、不写客套;若新进展与旧总结冲突以新进展为准;像本人随手写的回顾笔记,开门见山直接陈述事实,禁止「根据已有记录」「整体来看」「总体而言」「综上」「该目标」「取得了阶段性成果」这类套话与元话语,若旧总结里有此类表述也一并去掉。只输出更新后的总结正文。";
    // The old summary stands before the new texts, and the system text says that the new ones win
    // where the two disagree.
    std::string user = goal_header(title, description) + "\n\n已有总结:\n" + text_trim(summary) +
                       "\n\n新增进展原文:\n" + prompt_numbered_list(texts);
    return two_messages(std::move(system), std::move(user), 0.4f, 600);
}

Result<ParsedCapture, std::string> capture_reply_parse(std::string_view reply) {
    std::string text = text_trim(reply);
    // The longer opening is tested first because a text that starts with it also starts with the
    // shorter one.
    if (text.size() >= 7 && text.starts_with("```json")) {
        text.erase(0, 7);
    } else if (text.size() >= 3 && text.starts_with("```")) {
        text.erase(0, 3);
    }
    if (text.size() >= 3 && text.ends_with("```")) text.erase(text.size() - 3);
    text = text_trim(text);
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    // Keeps what runs from the first opening brace to the last closing one. In `ok {"a":1} end`
    // these are at 3 and 9, so 7 characters remain. Without such a pair, as in `} {`, the text
    // goes on whole and the reader reports the error.
    if (open != std::string::npos && close != std::string::npos && close >= open) {
        text = text.substr(open, close - open + 1);
    }
    auto parsed = read_capture(text);
    if (!parsed) return fail("解析模型返回的 JSON 失败:" + parsed.error().text());
    return std::move(*parsed);
}

}  // namespace fennimar
