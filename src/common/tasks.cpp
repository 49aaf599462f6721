/*
 * Runs task bodies on threads of their own and tracks their end through a State shared by the
 * thread, the list entry and the handles. The thread sets `done` under the State's mutex as its
 * last step, and the waits watch that flag instead of joining. Entries stay listed after their
 * body ends until a later spawn or wait_idle reaps them. Where both locks are held, `mutex_` is
 * taken before a State's mutex.
 */
#include "common/tasks.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <vector>

#include "common/main_thread_mark.h"

namespace fennimar {

struct TaskHandle::State {
    // Shares the stop state of the task's jthread, so a handle can still ask for a stop without
    // touching the entry.
    std::stop_source stop;
    mutable std::mutex mutex;
    mutable std::condition_variable done_cv;
    bool done = false;
};

void TaskHandle::request_stop() {
    if (state_) state_->stop.request_stop();
}

// A handle that never got a task counts as finished.
bool TaskHandle::finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

void TaskHandle::wait() const {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->done; });
}

Tasks::~Tasks() {
    // Declared outside the lock's scope, so the joins run after `mutex_` is released and a task
    // that is ending can still call running().
    std::list<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        entries.swap(entries_);
    }
    // All stops are requested before the first join, so the tasks wind down side by side and not
    // one after another.
    for (auto& e : entries) e.thread.request_stop();
    // jthread joins on destruction.
}

TaskHandle Tasks::spawn(std::string name, std::move_only_function<void(std::stop_token)> body) {
    auto state = std::make_shared<TaskHandle::State>();
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    auto& entry = entries_.emplace_back();
    entry.state = state;
    entry.thread = std::jthread(
        [state, name = std::move(name), body = std::move(body)](std::stop_token stop) mutable {
            // An exception that left the thread function would call std::terminate.
            try {
                body(stop);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
            } catch (...) {
                std::fprintf(stderr, "%s: unknown failure\n", name.c_str());
            }
            // The body's captures go before `done`, so a waiter sees everything released.
            body = nullptr;
            std::lock_guard done_lock(state->mutex);
            state->done = true;
            state->done_cv.notify_all();
        });
    // Set before the handle exists, so no handle sees the placeholder stop source.
    state->stop = entry.thread.get_stop_source();
    TaskHandle handle;
    handle.state_ = state;
    return handle;
}

void Tasks::reap_finished_locked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        bool done;
        {
            std::lock_guard done_lock(it->state->mutex);
            done = it->state->done;
        }
        // Joining under `mutex_` is short here: with `done` set, the thread has just its
        // notification and clean-up left. A thread still in its body must not be erased, as the
        // join would block the other callers.
        if (done) {
            it = entries_.erase(it);  // joins a thread that has left its body already
        } else {
            ++it;
        }
    }
}

std::size_t Tasks::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) {
        std::lock_guard done_lock(e.state->mutex);
        if (!e.state->done) ++n;
    }
    return n;
}

std::size_t Tasks::stop_all(std::chrono::milliseconds grace) {
    // Copies of the State pointers let the wait run without `mutex_`, even if an entry is reaped
    // meanwhile.
    std::vector<std::shared_ptr<TaskHandle::State>> states;
    {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            e.thread.request_stop();
            states.push_back(e.state);
        }
    }
    // One deadline for all: with 500 ms and three stuck tasks the call takes about 500 ms, not
    // 1500. Once it has passed, wait_until still tests `done`, so a finished task is not counted
    // as left.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::size_t left = 0;
    for (const auto& state : states) {
        std::unique_lock lock(state->mutex);
        if (!state->done_cv.wait_until(lock, deadline, [&] { return state->done; })) ++left;
    }
    return left;
}

Result<void> Tasks::wait_idle() {
    if (is_main_thread()) return fail(std::string("waiting for tasks on the main thread"));
    for (;;) {
        std::shared_ptr<TaskHandle::State> pending;
        {
            std::lock_guard lock(mutex_);
            reap_finished_locked();
            if (entries_.empty()) return {};
            // Waits for one task at a time with `mutex_` free, then looks again, which catches
            // tasks spawned in between.
            pending = entries_.front().state;
        }
        TaskHandle h;
        h.state_ = pending;
        h.wait();
    }
}

bool sleep_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate stays false, so spurious wake-ups do not end the sleep; the deadline or a stop
    // request does. A stop requested beforehand returns at once.
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

bool sleep_for(std::stop_token stop, std::chrono::steady_clock::duration duration) {
    return sleep_until(stop, std::chrono::steady_clock::now() + duration);
}

}  // namespace fennimar
