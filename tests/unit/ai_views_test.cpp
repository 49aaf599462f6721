// The provider, capture and report answers: member names, order, JSON types and nulls.

#include "ai/views.h"

#include <gtest/gtest.h>

namespace fennimar {
namespace {

TEST(AiViews, ObjectsHaveEveryMemberInOrder) {
    ProviderView provider{3, "DeepSeek", "deepseek", "https://x", "m", true, false, std::nullopt};
    const std::pair<Json, const char*> cases[] = {
        {to_json(provider),
         R"({"id":3,"name":"DeepSeek","provider_type":"deepseek","base_url":"https://x","model":"m","is_default":true,"enabled":false,"key_hint":null})"},
        {to_json(ReportStart{false, 18446744073709551615u, true}),
         R"({"empty":false,"req_id":18446744073709551615,"truncated":true})"},
        {to_json(ParsedCapture{"p", {}}), R"({"progress":"p","todos":[]})"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(json_dump(json), text);
}

}  // namespace
}  // namespace fennimar
