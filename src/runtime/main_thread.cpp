/*
 * Keeps closures in a mutex-guarded queue that any thread fills and the pumping thread empties
 * from the front.
 */
#include "runtime/main_thread.h"

#include <utility>

namespace fennimar {

void MainQueue::post(std::move_only_function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    posted_.notify_all();
}

std::size_t MainQueue::pump() {
    std::size_t n = 0;
    for (;;) {
        std::move_only_function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return n;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs with the mutex free, so a closure may itself call post(); what it adds is run by
        // this same loop.
        fn();
        ++n;
    }
}

bool MainQueue::pump_until(std::chrono::steady_clock::time_point deadline,
                           const std::function<bool()>& done) {
    for (;;) {
        pump();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
            lock.unlock();
            // The deadline passed with nothing queued, so done() gets one last look, unlocked.
            return done();
        }
    }
}

}  // namespace fennimar
