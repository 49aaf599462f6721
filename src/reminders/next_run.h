#pragma once
// When the weekly reminder runs next, in the machine's local time.

#include <chrono>
#include <cstdint>

namespace fennimar {

// The first instant strictly after `now` that falls on `weekday` (0 = Sunday .. 6 = Saturday)
// at hour:00:00 local time (hour capped at 23). A local time the clock skips does not count for
// its day (the same weekday a week later takes its place); one it passes twice counts with its
// earlier instant. A weekday that never comes (above 6): now + 7 days.
std::chrono::sys_seconds next_run_compute(std::chrono::sys_seconds now, std::uint32_t weekday,
                                          std::uint32_t hour);

}  // namespace fennimar
