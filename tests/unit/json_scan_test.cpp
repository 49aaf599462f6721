// The common reader of outside JSON: the fault and the place it names for each way a text can be
// wrong, the values it reads (as a JSON value of the same text holds them), and its limits of
// nesting, size and UTF-8, checked as the bytes are read.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/json_scan.h"

namespace fennimar {
namespace {

using F = JsonFault;

JsonScan<nlohmann::json> read(std::string_view text, JsonLimits limits = {}) {
    return json_text_read<nlohmann::json>(text, limits);
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(JsonScan, EachFaultNamesWhereTheTextGoesWrong) {
    const struct {
        std::string text;
        F fault;
        std::size_t at;
    } cases[] = {
        {R"({"a":"x)", F::EndOfText, 7},
        {R"({"a":"x\)", F::EndOfText, 8},
        {"[\"a\x01\"]", F::ControlCharacter, 3},
        {R"(["\q"])", F::InvalidEscape, 3},
        {R"(["\u12"])", F::InvalidHexEscape, 4},
        {R"(["\u12x4"])", F::InvalidHexEscape, 4},
        {R"(["\udc00"])", F::LoneLowSurrogate, 8},
        {R"(["\ud800x"])", F::MissingLowSurrogate, 8},
        {R"(["\ud800\u0041"])", F::InvalidLowSurrogate, 14},
        {R"(["\ud800\u00"])", F::InvalidHexEscape, 10},
        {"-", F::DigitExpected, 1},
        {"[1.]", F::DigitExpected, 3},
        {"[1e+]", F::DigitExpected, 4},
        {"[x]", F::DigitExpected, 1},
        {"", F::DigitExpected, 0},
        {"[nul]", F::InvalidLiteral, 1},
        {"[1e400]", F::NumberOutOfRange, 6},
        {"{1:2}", F::NameExpected, 1},
        {R"({"a" 1})", F::ColonExpected, 5},
        {R"({"a":1 "b":2})", F::ObjectEndExpected, 7},
        {"[1 2]", F::ArrayEndExpected, 3},
        {"01", F::TrailingText, 1},
        {"{} x", F::TrailingText, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = read(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().fault, c.fault);
        EXPECT_EQ(r.error().at, c.at);
    }
    EXPECT_EQ(read("[1.]").error().part, JsonNumberPart::Fraction);
    EXPECT_EQ(read("[1e+]").error().part, JsonNumberPart::Exponent);
}

TEST(JsonScan, ValuesReadAsAJsonValueOfTheSameTextHoldsThem) {
    for (const std::string text : {
             R"( {"a":[1,-2,3.5,1e-400,18446744073709551615,-9223372036854775808],"b":{"c":null}} )",
             R"(["\u00e9\ud83d\ude00\n\t\"\\\/", "中文", true, false])",
             R"({"k":1,"k":2})",  // the last of a repeated name counts
             "\"\x7f\"",
             "0",
         }) {
        SCOPED_TRACE(text);
        const auto ours = read(text);
        ASSERT_TRUE(ours);
        EXPECT_EQ(*ours, nlohmann::json::parse(text));
    }
    // Whole numbers keep their type where they fit; the rest are doubles.
    const auto numbers = read("[-1,18446744073709551615,18446744073709551616]").value();
    EXPECT_TRUE(numbers[0].is_number_integer() && !numbers[0].is_number_unsigned());
    EXPECT_TRUE(numbers[1].is_number_unsigned());
    EXPECT_TRUE(numbers[2].is_number_float());
}

TEST(JsonScan, NestingSizeAndUtf8AreCheckedAsTheBytesArrive) {
    const JsonLimits limits{.max_depth = 64};
    EXPECT_TRUE(read(repeat("[", 64) + repeat("]", 64), limits));
    for (const std::string text : {repeat("[", 65) + repeat("]", 65), repeat("[", 65), "{\"a\":" + repeat("{\"a\":", 64)}) {
        const auto deep = read(text, limits);
        ASSERT_FALSE(deep);
        EXPECT_EQ(deep.error().fault, F::TooDeep);
        EXPECT_EQ(text[deep.error().at], text.front());  // told at the bracket that goes too deep
    }
    // A text far deeper than any stack: refused at the limit, without recursing past it.
    EXPECT_EQ(read(repeat("[", 1'000'000), limits).error().fault, F::TooDeep);

    const auto large = read("[1, 2]", JsonLimits{.max_bytes = 5});
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().fault, F::TooLarge);
    EXPECT_TRUE(read("[1,2]", JsonLimits{.max_bytes = 5}));

    const std::string broken = "[\"a\xC3(\"]";
    EXPECT_TRUE(read(broken));  // made valid before it is read, where the reader does not check
    const auto checked = read(broken, JsonLimits{.utf8 = true});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().fault, F::InvalidUtf8);
    EXPECT_EQ(checked.error().at, 5u);  // the end of the run of plain bytes that holds it
    EXPECT_TRUE(read("[\"中\"]", JsonLimits{.utf8 = true}));
}

}  // namespace
}  // namespace fennimar
