#pragma once
// What the provider, capture and report commands answer, with its JSON form: snake_case members
// in fixed order, every member written (null where absent).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace fennimar {

// A model provider as the pages see it: never the key, only its hint.
struct ProviderView {
    std::int64_t id = 0;
    std::string name;
    std::string provider_type;
    std::string base_url;
    std::string model;
    bool is_default = false;
    bool enabled = false;
    std::optional<std::string> key_hint;
};

// A free text split into one progress note and its to-dos.
struct ParsedCapture {
    std::string progress;
    std::vector<std::string> todos;
};

struct ReportStart {
    bool empty = false;
    std::uint64_t req_id = 0;
    bool truncated = false;
};

Json to_json(const ProviderView& v);
Json to_json(const ParsedCapture& v);
Json to_json(const ReportStart& v);

}  // namespace fennimar
