#pragma once
// The one retry loop of the program's requests: attempts, the waits between them and the stop
// that ends both. The model client and the sync client each supply only their policy: how many
// attempts, and after which outcome to wait how long before the next.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

#include "net/http_client.h"

namespace fennimar {

// How a wait between attempts is spent; false when a stop was requested first.
using RetryWait = std::function<bool(std::stop_token, std::chrono::milliseconds)>;

// The wait of the runtime: sleeps, ending early on a stop request.
bool retry_wait_sleep(std::stop_token stop, std::chrono::milliseconds delay);

// One attempt's outcome, and the wait before the next attempt when the policy retries it.
template <class R>
struct RetryStep {
    R outcome;
    std::optional<std::chrono::milliseconds> retry_after;  // none: answered as it is
};

// Runs `attempt(n)` for n = 0, 1, ... until an outcome is not retried or `max_attempts` were
// made: the last outcome is the answer. A stop requested before an attempt or during a wait
// ends the loop with `stopped()`; one during an attempt is that attempt's own outcome to tell.
template <class Attempt, class OnStop>
auto with_retries(std::size_t max_attempts, std::stop_token stop, const RetryWait& wait, Attempt attempt,
                  OnStop stopped) -> decltype(attempt(std::size_t{0}).outcome) {
    for (std::size_t n = 0;; ++n) {
        if (stop.stop_requested()) return stopped();
        auto step = attempt(n);
        if (!step.retry_after || n + 1 >= max_attempts) return std::move(step.outcome);
        const bool waited = wait ? wait(stop, *step.retry_after) : retry_wait_sleep(stop, *step.retry_after);
        if (!waited || stop.stop_requested()) return stopped();
    }
}

}  // namespace fennimar
