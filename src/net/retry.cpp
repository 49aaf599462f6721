/*
 * Spends the wait between attempts in a sleep a stop ends.
 */
#include "net/retry.h"

#include "common/tasks.h"

namespace fennimar {

bool retry_wait_sleep(std::stop_token stop, std::chrono::milliseconds delay) {
    return sleep_for(stop, delay);
}

}  // namespace fennimar
