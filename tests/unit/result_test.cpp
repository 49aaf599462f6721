#include "common/result.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(quarter(6).error(), "odd");
    EXPECT_EQ(quarter(3).error(), "odd");
}

}  // namespace
}  // namespace fennimar
