#pragma once
// The one wait of a test for something another thread does. Every such wait has a deadline: a
// fault fails the test at once, with a line saying what never came, instead of holding it until
// ctest ends it.

#include <chrono>
#include <functional>

namespace fennimar::test {

// Far past anything a busy machine needs, far below ctest's time-out.
inline constexpr std::chrono::milliseconds kWaitDeadline{20'000};

// Asks `done` every millisecond or so until it holds; false when `within` ran out first.
[[nodiscard]] bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds within = kWaitDeadline);

}  // namespace fennimar::test
