/*
 * Checks the trimming of user text by Unicode white space, and the two rules built on blank
 * results: a blank optional text becomes absent, and blank items drop out of a list.
 */
#include "common/text_trim.h"

#include <gtest/gtest.h>

namespace fennimar {
namespace {

// White space between other characters stays, as the U+3000 between a and b shows.
TEST(TextTrim, StripsUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r a\u3000b \r\n", "a\u3000b"},
        {"\u3000\u3000目标\u3000", "目标"},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u0085x\u0085", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
        {"\u3000 \t", ""},
        {"", ""},
        {"\xff a \xff", "\xff a \xff"},  // malformed bytes are kept, never split
    };
    for (const auto& c : cases) EXPECT_EQ(text_trim(c.in), c.out) << c.in;
}

TEST(TextTrim, OptionalTextBlankIsAbsent) {
    EXPECT_EQ(optional_text_trim(std::nullopt), std::nullopt);
    EXPECT_EQ(optional_text_trim(std::string("\u3000 ")), std::nullopt);
    EXPECT_EQ(optional_text_trim(std::string(" 说明 ")), std::optional<std::string>("说明"));
}

// A limit of 1 keeps the first cleaned text, and a limit of 0 gives an empty list.
TEST(TextTrim, TodoTextsCleanKeepsOrderAndStopsAtTheLimit) {
    const std::vector<std::string> in = {" a ", "", "  ", "b"};
    EXPECT_EQ(todo_texts_clean(in), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(todo_texts_clean_limited(in, 1), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(todo_texts_clean_limited(in, 0).empty());
}

}  // namespace
}  // namespace fennimar
