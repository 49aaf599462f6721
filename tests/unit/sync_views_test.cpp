// The account and sync answers: member names, order, JSON types and nulls.

#include "sync/views.h"

#include <gtest/gtest.h>

#include "ipc/answer.h"

namespace fennimar {
namespace {

TEST(SyncViews, ObjectsHaveEveryMemberInOrder) {
    SyncStatus logged_out{false, std::nullopt, std::nullopt, 3600};
    const std::pair<Json, const char*> cases[] = {
        {to_json(logged_out),
         R"({"logged_in":false,"phone":null,"last_ok_at":null,"interval_secs":3600})"},
        {to_json(AuthState{"u1", ""}), R"({"user_id":"u1","phone":""})"},
        {to_json(SyncResult{2, 3}), R"({"pushed":2,"pulled":3})"},
        {to_json(std::optional<AuthState>{}), "null"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(json_dump(json), text);
}

}  // namespace
}  // namespace fennimar
