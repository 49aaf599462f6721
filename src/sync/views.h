#pragma once
// What the account and sync commands answer, with its JSON form: snake_case members in fixed
// order, every member written (null where absent).

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace fennimar {

// The logged-in account; phone is the empty text when not stored.
struct AuthState {
    std::string user_id;
    std::string phone;
};

struct SyncStatus {
    bool logged_in = false;
    std::optional<std::string> phone;
    std::optional<std::string> last_ok_at;
    std::int64_t interval_secs = 0;
};

// Rows pushed and pulled by one sync.
struct SyncResult {
    std::int64_t pushed = 0;
    std::int64_t pulled = 0;
};

Json to_json(const AuthState& v);
Json to_json(const SyncStatus& v);
Json to_json(const SyncResult& v);

}  // namespace fennimar
