#pragma once
// How other threads hand work to the main thread (the thread of the event loop). The desktop
// host implements it over its main loop; tests and the headless host use MainQueue. Start-up
// marks the main thread (MainThreadMark) before the loop runs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "common/main_thread_mark.h"

namespace fennimar {

class MainThread {
  public:
    virtual ~MainThread() = default;
    // Runs `fn` on the main thread after every closure posted before it. Callable from any thread.
    virtual void post(std::move_only_function<void()> fn) = 0;
};

// Closures wait in order until the owner of the main thread pumps them.
class MainQueue final : public MainThread {
  public:
    void post(std::move_only_function<void()> fn) override;
    // Runs what is queued now (and what those closures post) on the calling thread; the count run.
    std::size_t pump();
    // Pumps until `done` holds, sleeping between posts instead of polling; false once `deadline`
    // passes first. `done` is asked on the calling thread after each pump, so what it reads
    // must change through a posted closure (or be followed by a post).
    [[nodiscard]] bool pump_until(std::chrono::steady_clock::time_point deadline,
                                  const std::function<bool()>& done);

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::move_only_function<void()>> queue_;
};

}  // namespace fennimar
