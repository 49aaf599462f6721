#pragma once
// The event set as data: every event the native side sends to the pages, what its payload
// holds and which windows receive it. Emit sites and page listeners use only these names.

#include <cstdint>
#include <span>
#include <string_view>

namespace fennimar {

// Who receives an event: every window, the one window named in the row, or the window the
// event is about (its own size, say).
enum class EventAudience : std::uint8_t { Every, Window, Own };

struct EventSpec {
    std::string_view name;
    std::string_view payload;  // the payload's shape as the pages read it
    EventAudience audience = EventAudience::Every;
    std::string_view window = {};  // the label, for EventAudience::Window
};

std::span<const EventSpec> event_table();

// The event named exactly `name`, or null.
const EventSpec* event_find(std::string_view name);

}  // namespace fennimar
