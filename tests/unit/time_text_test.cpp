/*
 * Pins the conversion between instants in whole seconds and one fixed UTC text form, such as
 * 2024-03-01T08:05:09Z, in both directions. Whatever parses must format back to the same text, and
 * other spellings of a time are refused with a Corrupt error that quotes the text. The fixed form
 * also makes plain string comparison agree with time order.
 */
#include "db/time_text.h"

#include <gtest/gtest.h>

namespace fennimar {
namespace {

using namespace std::chrono;

// The fraction is cut, not rounded: 9.999 seconds is written as 09.
TEST(TimeText, FormatDropsTheFraction) {
    auto t = sys_days{2024y / 3 / 1} + 8h + 5min + 9s + 999ms;
    EXPECT_EQ(time_format(t), "2024-03-01T08:05:09Z");
    EXPECT_EQ(time_format(sys_days{1999y / 12 / 31} + 23h + 59min + 59s), "1999-12-31T23:59:59Z");
}

TEST(TimeText, WholeSecondsCoverTheWholeCalendar) {
    // Beyond 1677 and 2262 a nanosecond clock overflows; whole seconds do not.
    struct Case {
        Instant t;
        const char* text;
    } cases[] = {
        {sys_days{3025y / 1 / 1} + 15h + 59min + 59s, "3025-01-01T15:59:59Z"},
        {sys_days{2262y / 4 / 12}, "2262-04-12T00:00:00Z"},
        {sys_days{1677y / 9 / 21}, "1677-09-21T00:00:00Z"},
        {sys_days{1500y / 6 / 1} + 4h, "1500-06-01T04:00:00Z"},
        {sys_days{0y / 1 / 1}, "0000-01-01T00:00:00Z"},
        {sys_days{9999y / 12 / 31} + 23h + 59min + 59s, "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_format(c.t), c.text);
        EXPECT_EQ(time_parse(c.text).value(), c.t) << c.text;
    }
}

TEST(TimeText, ParseAcceptsExactlyTheWrittenForm) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"2024-03-01T08:05:09Z", true},
        {"2024-02-29T23:59:59Z", true},  // leap day
        {"2000-01-01T00:00:00Z", true},
        {"2023-02-29T00:00:00Z", false},  // no leap day in 2023
        {"2024-03-01 08:05:09", false},   // space, no Z
        {"2024-03-01T08:05:09", false},   // missing Z
        {"2024-03-01T08:05:09.5Z", false},
        {"2024-03-01T08:05:09+08:00", false},
        {"2024-3-01T08:05:09Z", false},  // one-digit month
        {"2024-13-01T08:05:09Z", false},
        {"2024-03-01T24:00:00Z", false},
        {"2024-03-01T08:60:00Z", false},
        {"2024-03-01T08:05:60Z", false},
        {"2024-03-01t08:05:09z", false},
        {" 2024-03-01T08:05:09Z", false},
        {"", false},
        {"abcd-ef-ghTij:kl:mnZ", false},
    };
    for (const auto& c : cases) {
        auto r = time_parse(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (r) {
            EXPECT_EQ(time_format(*r), c.text);
        } else {
            EXPECT_EQ(r.error().kind, DbErrorKind::Corrupt);
            // The message must start with the refused text, and the size check below asks for
            // something after the colon without fixing its wording.
            std::string prefix = std::string("非法时间戳 ") + c.text + ": ";
            EXPECT_EQ(r.error().text.rfind(prefix, 0), 0u) << r.error().text;
            EXPECT_GT(r.error().text.size(), prefix.size()) << "a reason follows";
        }
    }
}

TEST(TimeText, BadTextDisplaysAsCorrupt) {
    auto r = time_parse("2024-03-01 08:05:09");
    ASSERT_FALSE(r);
    EXPECT_EQ(
        db_error_display(r.error()).rfind("数据格式错误: 非法时间戳 2024-03-01 08:05:09: ", 0), 0u);
}

// This holds because every field has a fixed width and the largest unit comes first: 08 sorts
// before 10, where a bare 8 would sort after it.
TEST(TimeText, TextOrderIsTimeOrder) {
    EXPECT_LT(std::string("2024-03-01T08:05:09Z"), std::string("2024-03-01T10:00:00Z"));
    EXPECT_GT(std::string("2024-03-01T08:05:09Z"), std::string("2024-02-29T23:59:59Z"));
    auto now = time_now();
    // Equality needs time_now to give whole seconds already, since a fraction would be lost in the
    // text.
    EXPECT_EQ(*time_parse(time_format(now)), now);
}

// Whole seconds format across every year the text holds, far outside the nanosecond clock.
TEST(TimeText, FirstAndLastYearsRoundTrip) {
    // The 1677 and 2262 texts lie just outside what a signed 64-bit count of nanoseconds from 1970
    // can hold, less than a second beyond each end.
    for (const char* text : {"0000-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "1677-09-21T00:12:43Z",
                             "2262-04-11T23:47:17Z", "9999-12-31T23:59:59Z"}) {
        auto t = time_parse(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(time_format(*t), text);
    }
}

}  // namespace
}  // namespace fennimar
