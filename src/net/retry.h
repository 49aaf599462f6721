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

// Whether trying the same request again can help: every transport failure but a stop (an invalid
// URL and a failed redirect included: the URL is read again, and the server may answer otherwise).
bool is_retryable(const TransportError& e);

// One attempt's outcome, and the wait before the next attempt when the policy retries it.
template <class R>
struct RetryStep {
    R outcome;
    std::optional<std::chrono::milliseconds> retry_after;  // none: answered as it is
};

// Runs `attempt(n)` for n = 0, 1, ... until an outcome is not retried, `max_attempts` were made,
// or a stop was requested (before or during a wait): the last outcome is the answer.
template <class Attempt>
auto with_retries(std::size_t max_attempts, std::stop_token stop, const RetryWait& wait, Attempt attempt)
    -> decltype(attempt(std::size_t{0}).outcome) {
    for (std::size_t n = 0;; ++n) {
        auto step = attempt(n);
        if (!step.retry_after || n + 1 >= max_attempts || stop.stop_requested()) return std::move(step.outcome);
        const bool waited = wait ? wait(stop, *step.retry_after) : retry_wait_sleep(stop, *step.retry_after);
        if (!waited || stop.stop_requested()) return std::move(step.outcome);
    }
}

}  // namespace fennimar
