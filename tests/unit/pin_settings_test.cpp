/*
 * Checks that the pinned goal list survives its comma-separated text form. Reading trims each
 * piece, ideographic spaces included, drops pieces that are not whole integers, and keeps order
 * and repeats.
 */
#include "pin/settings.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/test_db.h"

namespace fennimar {
namespace {

TEST(PinSettings, PinnedGoalList) {
    test::TestDb t;
    auto g = t.lock();
    Connection& c = g.conn();
    EXPECT_TRUE(pin_goals_get(c).value().empty()) << "nothing stored";
    struct Case {
        const char* stored;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"3, 5,,x,7", {3, 5, 7}},
        {"5,5", {5, 5}},
        {"\u30009\u3000,\t-2\n,+4", {9, -2, 4}},
        {"", {}},
        {",", {}},
        {"1 2", {}},
    };
    // "1 2" is one piece with a space inside, so it is dropped, not split.
    for (const auto& k : cases) {
        ASSERT_TRUE(config_write(c, config_key::kPinGoals, k.stored));
        EXPECT_EQ(pin_goals_get(c).value(), k.ids) << k.stored;
    }
    std::vector<std::int64_t> ids{12, 7};
    ASSERT_TRUE(pin_goals_set(c, ids));
    EXPECT_EQ(config_get(c, config_key::kPinGoals).value(), "12,7");
    ASSERT_TRUE(pin_goals_set(c, {}));
    EXPECT_EQ(config_get(c, config_key::kPinGoals).value(), "");
}

}  // namespace
}  // namespace fennimar
