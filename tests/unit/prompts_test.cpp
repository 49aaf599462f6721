// The requests sent to the model, byte for byte, and the reading of the splitting answer.

#include <gtest/gtest.h>

#include <algorithm>

#include "ai/prompts.h"

namespace fennimar {
namespace {

// One prompt builder's request with what its system text and body must measure. Changing the
// length of a system text means changing its numbers here as well.
struct Shape {
    const char* name;
    ChatRequest request;
    // Counted in UTF-8 bytes, where a Chinese character usually takes three.
    std::size_t system_bytes;
    std::size_t system_lines;
    // The long digits are those of a single-precision number written out as a double: 0.2 becomes
    // 0.20000000298023224. Keeping the value in double throughout would change the body.
    std::string temperature_text;  // as written into the body
    std::uint32_t max_tokens;
};

TEST(Prompts, SystemTextsTemperaturesAndLimits) {
    const std::vector<Shape> shapes = {
        {"split", prompt_progress_parse("x", {}), 800, 4, "0.20000000298023224", 800},
        {"report", prompt_weekly_report("r", "本周", "", {}, false), 920, 6, "0.4000000059604645", 2000},
        {"digest", prompt_entry_distill("t", std::nullopt, {}), 439, 7, "0.30000001192092896", 700},
        {"summary", prompt_goal_summary("t", std::nullopt, {}, {}), 658, 5, "0.4000000059604645", 600},
        {"merge", prompt_summary_merge("t", std::nullopt, "s", {}), 714, 1, "0.4000000059604645", 600},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.request.messages.size(), 2u);
        EXPECT_EQ(s.request.messages[0].role, "system");
        EXPECT_EQ(s.request.messages[1].role, "user");
        const std::string& system = s.request.messages[0].content;
        EXPECT_EQ(system.size(), s.system_bytes);
        // Newlines plus one equals the number of lines only if the text does not end in a newline,
        // which is checked next. The merge text has one line, so it contains no newline at all.
        EXPECT_EQ(static_cast<std::size_t>(std::count(system.begin(), system.end(), '\n')) + 1, s.system_lines);
        EXPECT_FALSE(system.ends_with("\n"));
        EXPECT_EQ(s.request.max_tokens, s.max_tokens);
        // The closing brace in the expected ending also fixes temperature as the last member of
        // the body.
        EXPECT_TRUE(llm_request_body("m", s.request).ends_with("\"temperature\":" + s.temperature_text + "}"));
    }
    const std::string split = prompt_progress_parse("x", {}).messages[0].content;
    EXPECT_NE(split.find("最多 10 条,超过则只保留最重要的 10 条"), std::string::npos);
    EXPECT_NE(split.find("形如 {\"progress\":\"...\",\"todos\":[\"...\",\"...\"]},"), std::string::npos);
    EXPECT_NE(prompt_entry_distill("t", std::nullopt, {}).messages[0].content.find("3–5 条要点"), std::string::npos);
}

TEST(Prompts, NumberedLists) {
    EXPECT_EQ(prompt_numbered_list({}), "(本周暂无进展记录)");
    EXPECT_EQ(prompt_numbered_list({"  一  "}), "1. 一");
    // Items are trimmed of ideographic spaces and newlines too. A blank one keeps its number, so
    // the third entry is "3. " with nothing after it.
    EXPECT_EQ(prompt_numbered_list({"a", "\u3000b\n", " "}), "1. a\n2. b\n3. ");
}

TEST(Prompts, UserTexts) {
    EXPECT_EQ(prompt_progress_parse("  读完第三章\n明天写笔记 ", {}).messages[1].content, "待拆分文本:\n读完第三章\n明天写笔记");
    // The section of existing to-dos appears only when there are some; without them, as above, the
    // message ends right after the text.
    EXPECT_EQ(prompt_progress_parse("t", {"写笔记", " 复习 "}).messages[1].content,
              "待拆分文本:\nt\n\n已有待办(用户已手动输入,不要重复输出):\n1. 写笔记\n2. 复习");

    // The title goes in as given, spaces included, while the description and the entries are
    // trimmed.
    EXPECT_EQ(prompt_entry_distill(" 读书 ", std::string(" 每周一本 "), {"读完", "写了笔记"}).messages[1].content,
              "目标标题: 读书 \n目标描述(含成功标准):每周一本\n\n本周进展原文:\n1. 读完\n2. 写了笔记");
    // A description of only white space counts as absent: the placeholder is used, and the label
    // loses its remark about success criteria.
    EXPECT_EQ(prompt_entry_distill("读书", std::string(" \t"), {}).messages[1].content,
              "目标标题:读书\n目标描述:(未填写)\n\n本周进展原文:\n(本周暂无进展记录)");

    // Each sub-goal gets its own section, and numbering starts again at 1 in it.
    EXPECT_EQ(prompt_goal_summary("G", std::nullopt, {}, {{"子一", {"a", "b"}}, {"子二", {"c"}}}).messages[1].content,
              "目标标题:G\n目标描述:(未填写)\n\n全部进展原文:\n(本周暂无进展记录)\n\n"
              "各子目标进展(分节,仅供并入整体总结,不要单独罗列):\n\n[子目标] 子一\n1. a\n2. b\n\n[子目标] 子二\n1. c");
    // Without sub-goals the whole sub-goal part is dropped, heading included.
    EXPECT_EQ(prompt_goal_summary("G", std::nullopt, {"x"}, {}).messages[1].content,
              "目标标题:G\n目标描述:(未填写)\n\n全部进展原文:\n1. x");

    EXPECT_EQ(prompt_summary_merge("G", std::string("D"), "  旧总结 \n", {"新"}).messages[1].content,
              "目标标题:G\n目标描述(含成功标准):D\n\n已有总结:\n旧总结\n\n新增进展原文:\n1. 新");

    // The first goal has one entry without a sub-goal title and one with it, which is put in
    // brackets after the date. The second goal has no entries but keeps its heading.
    const std::vector<ReportGoalGroup> groups = {
        {"读书", {{"12月14日 周一", std::nullopt, " 读完 "}, {"12月15日 周二", std::string("笔记"), "写了三页"}}},
        {"空目标", {}},
    };
    // The last argument adds the closing note that earlier entries were left out; the next call
    // passes false and gets none.
    EXPECT_EQ(prompt_weekly_report("12月14日 - 12月20日", "本周", "  按目标分组 ", groups, true).messages[1].content,
              "汇报时间范围:12月14日 - 12月20日(本周)\n风格要求:按目标分组\n\n各目标在该范围内的进展记录:"
              "\n\n[目标] 读书\n- (12月14日 周一)读完\n- (12月15日 周二)[笔记] 写了三页"
              "\n\n[目标] 空目标"
              "\n\n(注:范围内更早的部分进展因篇幅省略,周报中无需提及此事)");
    // A blank style falls back to the default wording, and with no groups the text stops after the
    // heading.
    EXPECT_EQ(prompt_weekly_report("R", "过去7天", " ", {}, false).messages[1].content,
              "汇报时间范围:R(过去7天)\n风格要求:无特殊要求,按天汇总即可\n\n各目标在该范围内的进展记录:");
}

TEST(Prompts, CaptureReplies) {
    // progress_or_error is the expected progress text when ok is set and otherwise the exact error
    // message.
    struct Case {
        const char* name;
        std::string reply;
        bool ok;
        std::string progress_or_error;
        std::vector<std::string> todos;
    };
    // The object is found inside fences or surrounding prose. A missing member is left empty, but
    // one given as null is an error. Columns count from one and point at the end of the offending
    // token: in {"progress":null} the null fills columns 13 to 16, hence 16. Blank to-dos are kept
    // at this stage.
    const std::vector<Case> cases = {
        {"bare object", R"({"progress":"读完","todos":["写笔记"]})", true, "读完", {"写笔记"}},
        {"json fence", "```json\n{\"progress\":\"p\",\"todos\":[]}\n```", true, "p", {}},
        {"plain fence", "```\n{\"todos\":[\"a\"]}\n```", true, "", {"a"}},
        {"upper-case JSON fence", "```JSON\n{\"progress\":\"p\"}\n```", true, "p", {}},
        {"text around", "好的,结果如下:{\"progress\":\"p\",\"todos\":[\" \",\"b\"]} 希望有帮助", true, "p", {" ", "b"}},
        {"unknown members", R"({"progress":"p","note":{"x":[1,2]},"todos":[]})", true, "p", {}},
        {"progress null", R"({"progress":null})", false,
         "解析模型返回的 JSON 失败:invalid type: null, expected a string at line 1 column 16", {}},
        {"todos null", R"({"todos":null})", false,
         "解析模型返回的 JSON 失败:invalid type: null, expected a sequence at line 1 column 13", {}},
        {"todo not text", R"({"todos":[1]})", false,
         "解析模型返回的 JSON 失败:invalid type: integer `1`, expected a string at line 1 column 11", {}},
        {"repeated member", R"({"todos":[],"todos":[]})", false,
         "解析模型返回的 JSON 失败:duplicate field `todos` at line 1 column 19", {}},
        {"no braces", "没有待办", false, "解析模型返回的 JSON 失败:expected value at line 1 column 1", {}},
        {"closing before opening", "} {", false, "解析模型返回的 JSON 失败:expected value at line 1 column 1", {}},
        {"an array", R"(["a"])", false,
         "解析模型返回的 JSON 失败:invalid type: sequence, expected struct ParsedCapture at line 1 column 0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = capture_reply_parse(c.reply);
        // Must stop the test on a mismatch, because the branches below read either the value or
        // the error; the message prints whichever one is present.
        ASSERT_EQ(parsed.has_value(), c.ok) << (parsed ? parsed->progress : parsed.error());
        if (c.ok) {
            EXPECT_EQ(parsed->progress, c.progress_or_error);
            EXPECT_EQ(parsed->todos, c.todos);
        } else {
            EXPECT_EQ(parsed.error(), c.progress_or_error);
        }
    }
}

}  // namespace
}  // namespace fennimar
