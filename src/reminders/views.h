#pragma once
// Answers of the reminder and inbox commands, with their JSON form: snake_case members in fixed
// order, every member written.

#include <cstdint>
#include <vector>

#include "common/json.h"
#include "reminders/digest_records.h"

namespace fennimar {

// A digest flattened with its items (ascending id) after its own members.
struct DigestWithItems {
    Digest digest;
    std::vector<DigestItem> items;
};

struct ReminderSettings {
    bool enabled = false;
    std::uint32_t weekday = 0;  // 0 = Sunday
    std::uint32_t hour = 0;
    std::int64_t idle_days = 0;
    std::int64_t due_soon_days = 0;
    std::int64_t paused_days = 0;
};

// The 6 digest members, then items ([] when none).
Json to_json(const DigestWithItems& v);
Json to_json(const ReminderSettings& v);

}  // namespace fennimar
