#pragma once
// The async runtime: one std::jthread per task (model and server calls block for minutes, so a
// fixed pool would starve), a stop token per task, and waits that end early on a stop request.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "common/result.h"

namespace fennimar {

class Tasks;

// What `spawn` hands back. Dropping it leaves the task running (detached from the caller);
// the runtime still owns the thread.
class TaskHandle {
  public:
    TaskHandle() = default;

    // Asks the task to stop; the body sees it through its stop token. Does not wait.
    void request_stop();
    bool finished() const;
    // Blocks until the body has returned. Never call it from the task itself.
    void wait() const;

  private:
    friend class Tasks;
    struct State;
    std::shared_ptr<State> state_;
};

class Tasks {
  public:
    Tasks() = default;
    Tasks(const Tasks&) = delete;
    Tasks& operator=(const Tasks&) = delete;
    // Asks every task to stop and waits for all of them.
    ~Tasks();

    // Runs `body` on a thread of its own. A body that throws is caught here and logged as one
    // line on stderr under `name`; callers that must answer someone catch before that.
    TaskHandle spawn(std::string name, std::move_only_function<void(std::stop_token)> body);

    // Tasks whose body has not returned yet.
    std::size_t running() const;

    // Shut-down: asks every task to stop and waits for them up to `grace`; answers how many
    // still run then. Bounded, so the main thread may call it: a task stuck on the main thread
    // or in a call that ignores its token cannot hold the exit up.
    std::size_t stop_all(std::chrono::milliseconds grace);

    // Waits until no task runs (tasks spawned meanwhile included). Not from inside a task.
    // Refused at once on the main thread (common/main_thread_mark.h): a task may be waiting
    // for the main thread, which would then never get to it.
    [[nodiscard]] Result<void> wait_idle();

  private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<TaskHandle::State> state;
    };
    void reap_finished_locked();

    mutable std::mutex mutex_;
    std::list<Entry> entries_;
};

// Sleeps for `duration` unless a stop is requested first. True when the full time passed.
bool sleep_for(std::stop_token stop, std::chrono::steady_clock::duration duration);

// Sleeps until `deadline` unless a stop is requested first. True when the deadline was reached.
bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline);

}  // namespace fennimar
