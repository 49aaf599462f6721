/*
 * Runs the server's jobs on a fixed set of threads and bounds how long shutdown waits for them.
 * Workers and pool meet only in the shared State, under its mutex.
 */
#include "platform/headless/server_pool.h"

namespace fennimar {

ServerPool::ServerPool(std::size_t threads, std::chrono::milliseconds grace) : grace_(grace) {
    state_->running = threads;
    for (std::size_t i = 0; i < threads; ++i) {
        // Each worker holds its own reference to the state, so a detached one can still lock it
        // after the pool is gone.
        threads_.emplace_back([state = state_] {
            for (;;) {
                std::function<void()> fn;
                {
                    std::unique_lock lock(state->mutex);
                    state->work.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
                    // Stopping alone does not end a worker: jobs already queued are still run
                    // first.
                    if (state->jobs.empty()) break;
                    fn = std::move(state->jobs.front());
                    state->jobs.pop_front();
                }
                fn();
            }
            std::lock_guard lock(state->mutex);
            --state->running;
            state->idle.notify_all();
        });
    }
}

ServerPool::~ServerPool() {
    shutdown();
}

void ServerPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(fn));
    }
    state_->work.notify_one();
}

void ServerPool::shutdown() {
    // The destructor calls this again after an explicit shutdown; the cleared list makes that
    // harmless.
    if (threads_.empty()) return;
    bool all_ended;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->work.notify_all();
        all_ended = state_->idle.wait_for(lock, grace_, [&] { return state_->running == 0; });
    }
    for (auto& t : threads_) {
        if (all_ended)
            t.join();
        else
            t.detach();  // see the header: the process is ending
    }
    threads_.clear();
}

}  // namespace fennimar
