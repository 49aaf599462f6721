// Answer forms: a value, null for nothing, or one error text as a JSON string.

#include <gtest/gtest.h>

#include "ipc/answer.h"

namespace fennimar {
namespace {

std::string dump(const Json& j) {
    return json_dump(j);
}

TEST(IpcAnswer, AnswerForms) {
    EXPECT_EQ(dump(answer_from(Result<void>{}).value), "null");
    EXPECT_EQ(dump(answer_from(Result<std::int64_t>{-3}).value), "-3");
    EXPECT_EQ(dump(answer_from(Result<std::string>{"a\"\\\n目"}).value), R"("a\"\\\n目")");
    EXPECT_EQ(dump(answer_from(Result<std::vector<std::int64_t>>{}).value), "[]");
    auto error = answer_from(Result<bool>{fail(std::string("目标不存在"))});
    EXPECT_FALSE(error.ok);
    EXPECT_EQ(dump(error.value), R"("目标不存在")");
}

}  // namespace
}  // namespace fennimar
