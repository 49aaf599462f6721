#pragma once

#include <cstdint>
#include <string>

namespace fennimar {

// The notification-area tooltip for the number of reminder digests not yet dismissed.
std::string tray_tooltip_text(std::int64_t unread);

}  // namespace fennimar
