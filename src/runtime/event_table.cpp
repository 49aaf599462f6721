/*
 * Holds the events as one constant table, handed out whole by event_table and searched by
 * event_find. The table lives as long as the program, so the spans and pointers given out stay
 * valid and need no lock.
 */
#include "runtime/event_table.h"

#include <algorithm>

namespace fennimar {
namespace {

using enum EventAudience;

// A row with audience Window also names its window label; Every and Own rows leave that field
// empty.
constexpr EventSpec kEvents[] = {
    // Stored data.
    {"data-changed", "null", Every},
    {"reminders-updated", "the number of digests not dismissed", Every},
    {"theme-changed", "the theme mode text: \"light\", \"dark\" or \"system\"", Every},
    // Sync and the account.
    {"sync-state",
     "{state: \"syncing\"} or {state: \"ok\", last_ok_at} or "
     "{state: \"error\", message, code, last_ok_at}",
     Every},
    {"auth-changed", "the account {user_id, phone}, or null", Every},
    // The streamed weekly report.
    {"report://chunk", "{req_id, text}", Every},
    {"report://done", "{req_id}", Every},
    {"report://error", "{req_id, message}", Every},
    // The pin card.
    {"pin-window-state-changed", "the pin state", Window, "pin"},
    {"pin-state-changed", "the pin state", Window, "pin"},
    {"pin-dock-preview-changed", "the dock preview", Window, "pin"},
    {"pin-shown", "null", Window, "pin"},
    // The main window, the tray menu and quick capture.
    {"main-shown", "null", Window, "main"},
    {"nav-settings", "null", Window, "main"},
    {"nav-goal", "a goal id", Window, "main"},
    {"tray-open", "{goals: up to 7 active top-level goals, pin_visible}", Window, "tray-menu"},
    {"qc-open", "the goal id", Window, "quick-capture"},
    // The shell's own.
    {"window://resized", "{width, height} in physical pixels", Own},
};

}  // namespace

std::span<const EventSpec> event_table() {
    return kEvents;
}

const EventSpec* event_find(std::string_view name) {
    const auto it = std::ranges::find(kEvents, name, &EventSpec::name);
    return it == std::end(kEvents) ? nullptr : &*it;
}

}  // namespace fennimar
