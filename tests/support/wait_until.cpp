/*
 * Polls against the steady clock, so a change of the wall clock cannot shorten or stretch the
 * wait.
 */
#include "support/wait_until.h"

#include <thread>

namespace fennimar::test {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds within) {
    const auto give_up = std::chrono::steady_clock::now() + within;
    while (!done()) {
        // One last look catches a result that came just after the loop's test.
        if (std::chrono::steady_clock::now() >= give_up) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace fennimar::test
