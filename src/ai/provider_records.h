#pragma once
// Rows of provider_config. Never sent to the pages, which see ProviderView instead.

#include <cstdint>
#include <string>

namespace fennimar {

// `provider_type` stays the stored text.
struct ProviderConfig {
    std::int64_t id = 0;
    std::string name;
    std::string provider_type;
    std::string base_url;
    std::string model;
    std::string api_key_ref;
    bool is_default = false;
    bool enabled = true;
    std::string created_at;
};

// Insert input, members in binding order; `enabled` takes the column default.
struct NewProviderConfig {
    std::string name;
    std::string provider_type;
    std::string base_url;
    std::string model;
    std::string api_key_ref;
    bool is_default = false;
};

}  // namespace fennimar
