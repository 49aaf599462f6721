#pragma once
// What the pin commands answer, with its JSON form: snake_case members in fixed order, every
// member written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fennimar {

// The card's mode, stored under pin_mode and sent as its lower-case text.
enum class PinMode { Expanded, Collapsed, DockedLeft, DockedRight };

std::string_view to_text(PinMode v);
// Exact match of the text (case, no trim).
std::optional<PinMode> pin_mode_parse(std::string_view s);

struct PinState {
    PinMode mode = PinMode::Expanded;
    bool peeking = false;
    std::optional<std::string> dock_monitor;
    double dock_y_ratio = 0.5;
    std::uint64_t drag_session_id = 0;
};

// A pinned goal as the pin card lists it.
struct PinGoal {
    std::int64_t id = 0;
    std::string title;
    std::string status;  // the goal's status text
    std::int64_t open_todos = 0;
};

// dock_y_ratio is null when it is not finite.
Json to_json(const PinState& v);
Json to_json(const PinGoal& v);

}  // namespace fennimar
