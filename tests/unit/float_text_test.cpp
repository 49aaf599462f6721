// The one text of a floating-point value found where another kind was wanted, and the one UTF-8
// encoder: both JSON readers (page calls and model answers) write the same text for the same
// value.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ai/chat_client.h"
#include "common/float_text.h"
#include "common/utf8.h"
#include "ipc/args.h"

namespace fennimar {
namespace {

TEST(FloatText, ShortestDigitsWithoutExponentAndAPointAfterWholeValues) {
    struct Case {
        double value;
        std::string text;
    } cases[] = {
        {7.5, "7.5"},
        {5.0, "5.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1000000000000000000000.0"},
        {1.5e-7, "0.00000015"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
    // The extremes fit: 309 digits before the point, 1074 after it.
    EXPECT_EQ(float_text(std::numeric_limits<double>::max()).size(), 309u + 2);
    const std::string tiny = float_text(std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE(tiny.starts_with("0.000")) << tiny;
    EXPECT_TRUE(tiny.ends_with("5")) << tiny;
}

TEST(FloatText, BothReadersWriteTheSameText) {
    EXPECT_EQ(found_value_text(nlohmann::json(1e20)), "floating point `100000000000000000000.0`");
    auto reply = llm_response_parse(R"({"choices":[{"message":{"content":"x"}}],"usage":{"prompt_tokens":1e20}})");
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().text.find("invalid type: floating point `100000000000000000000.0`, expected u32"),
              std::string::npos)
        << reply.error().text;
}

TEST(Utf8Append, EveryLengthAndItsBoundaries) {
    struct Case {
        char32_t cp;
        std::string bytes;
    } cases[] = {
        {U'\0', std::string(1, '\0')}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},       {0x6C49, "\xE6\xB1\x89"}, {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out = "a";
        utf8_append(out, c.cp);
        EXPECT_EQ(out, "a" + c.bytes) << static_cast<unsigned>(c.cp);
        EXPECT_TRUE(utf8_valid(out));
    }
    EXPECT_EQ(utf16_to_utf8(u"\U0001F600\u6C49"), "\xF0\x9F\x98\x80\xE6\xB1\x89");
}

}  // namespace
}  // namespace fennimar
