// The pin answers: member names, order, JSON types and nulls, as the pin page reads them.

#include "pin/views.h"

#include <gtest/gtest.h>

#include <limits>

namespace fennimar {
namespace {

// Comparing dumped text instead of parsed objects makes member order part of the check.
TEST(PinViews, ObjectsHaveEveryMemberInOrder) {
    // JSON has no NaN, so the quiet NaN given as the dock ratio has to come out as null, while the
    // default state writes its 0.5 as a number.
    PinState docked{PinMode::DockedLeft, false, std::nullopt,
                    std::numeric_limits<double>::quiet_NaN(), 4};
    const std::pair<Json, const char*> cases[] = {
        {to_json(docked),
         R"({"mode":"docked_left","peeking":false,"dock_monitor":null,"dock_y_ratio":null,"drag_session_id":4})"},
        {to_json(PinState{}),
         R"({"mode":"expanded","peeking":false,"dock_monitor":null,"dock_y_ratio":0.5,"drag_session_id":0})"},
        {to_json(PinGoal{1, "读书", "active", 2}),
         R"({"id":1,"title":"读书","status":"active","open_todos":2})"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(json_dump(json), text);
}

TEST(PinViews, ModeTextsRoundTripAndParseExactly) {
    for (auto v : {PinMode::Expanded, PinMode::Collapsed, PinMode::DockedLeft,
                   PinMode::DockedRight}) {
        EXPECT_EQ(pin_mode_parse(to_text(v)), v);
    }
    EXPECT_EQ(to_text(PinMode::DockedRight), "docked_right");
    // Parsing is case-sensitive: the capital D alone makes the text unknown, and the parser
    // reports no mode instead of falling back to one.
    EXPECT_FALSE(pin_mode_parse("Docked_left"));
}

}  // namespace
}  // namespace fennimar
