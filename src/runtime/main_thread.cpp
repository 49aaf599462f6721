#include "runtime/main_thread.h"

#include <utility>

namespace fennimar {

void MainQueue::post(std::move_only_function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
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
        fn();
        ++n;
    }
}

}  // namespace fennimar
