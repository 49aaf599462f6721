/*
 * Checks Result, which holds a value or an error, and the macros that unwrap it. Small helpers
 * fail or succeed by their argument, and others chain them through FM_TRY and FM_TRY_VOID, which
 * return the error from the enclosing function. The tests then see which step failed, and that
 * move-only values and typed errors come through. FM_MUST ends the process instead, so its
 * failures need death tests.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/error.h"

namespace fennimar {
namespace {

Result<int> half(int v) {
    if (v % 2 != 0) return fail(std::string("odd"));
    return v / 2;
}

Result<int> quarter(int v) {
    int h = FM_TRY(half(v));
    return FM_TRY(half(h));
}

TEST(Result, TryPropagatesTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    // half(6) gives 3 and the second half fails; with 3 the first one does.
    EXPECT_EQ(quarter(6).error(), "odd");
    EXPECT_EQ(quarter(3).error(), "odd");
}

Result<void> check_even(int v) {
    if (v % 2 != 0) return fail("odd");  // a literal becomes the std::string error
    return {};
}

Result<int> checked_twice(int v) {
    FM_TRY_VOID(check_even(v));
    FM_TRY(check_even(v / 2));  // a void result unwraps to nothing
    return v;
}

TEST(Result, VoidResultsPropagateThroughBothMacros) {
    EXPECT_TRUE(checked_twice(4).has_value());
    // 6 passes the first check and fails the second, as 6 / 2 is 3; 5 fails at the first.
    EXPECT_EQ(checked_twice(6).error(), "odd");
    EXPECT_EQ(checked_twice(5).error(), "odd");
    EXPECT_TRUE(check_even(2));
    EXPECT_NO_THROW(check_even(2).value());
    EXPECT_THROW(check_even(1).value(), BadResultAccess);
}

TEST(Result, SameTypeForValueAndErrorStaysApart) {
    // With one type for both sides, only fail() marks a text as an error.
    const Result<std::string, std::string> ok = std::string("v");
    const Result<std::string, std::string> bad = fail(std::string("e"));
    ASSERT_TRUE(ok);
    ASSERT_FALSE(bad);
    EXPECT_EQ(*ok, "v");
    EXPECT_EQ(bad.error(), "e");
    EXPECT_EQ(ok, std::string("v"));
    EXPECT_FALSE(bad == std::string("e")) << "an error never equals a value";
    EXPECT_EQ(bad, fail(std::string("e")));
    EXPECT_THROW(bad.value(), BadResultAccess);
    EXPECT_EQ(bad.value_or("fallback"), "fallback");
    EXPECT_EQ(ok.value_or("fallback"), "v");
}

Result<std::unique_ptr<int>> boxed(int v) {
    if (v < 0) return fail(std::string("negative"));
    return std::make_unique<int>(v);
}

Result<int> unboxed(int v) {
    // The pointer has to be moved out of the result, since it cannot be copied.
    std::unique_ptr<int> p = FM_TRY(boxed(v));
    return *p;
}

TEST(Result, MoveOnlyValuesPassThroughTry) {
    EXPECT_EQ(unboxed(7).value(), 7);
    EXPECT_EQ(unboxed(-1).error(), "negative");
    auto r = boxed(3);
    EXPECT_EQ(*r->get(), 3);
}

enum class Kind { Retry, Stop };

Result<int, Error<Kind>> remote(int v) {
    if (v == 0) return fail(Error<Kind>{Kind::Retry, "busy"});
    return v;
}

Result<int, Error<Kind>> remote_twice(int v) {
    // Either unwrap can leave the function in the middle of the expression, so with 0 nothing is
    // added.
    return FM_TRY(remote(v)) + FM_TRY(remote(v));
}

TEST(Result, KindedErrorsKeepKindAndText) {
    auto r = remote_twice(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Retry);
    EXPECT_EQ(r.error().text, "busy");
    EXPECT_EQ(remote_twice(2).value(), 4);
}

TEST(ResultDeathTest, MustUnwrapsOrEndsTheProcessNamingTheFailure) {
    EXPECT_EQ(FM_MUST(half(4)), 2);
    FM_MUST(check_even(2));
    // The pattern is a regular expression matched against stderr, so the parentheses are escaped.
    EXPECT_DEATH(FM_MUST(half(3)), "MUST\\(half\\(3\\)\\) failed: odd");
    EXPECT_DEATH(FM_MUST(remote(0)), "MUST\\(remote\\(0\\)\\) failed: busy");
}

}  // namespace
}  // namespace fennimar
