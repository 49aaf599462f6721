#pragma once
// The test host's server threads. At shut-down the pool waits a short while for its workers,
// then lets go of those still inside a connection: a client that keeps an idle connection open
// holds its worker for the server's whole keep-alive time (seconds), and the exit must not wait
// for that. What a released worker touches lives until the process ends (the pool's own state is
// shared with the workers; the server and the shell are never destroyed).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fennimar {

class ServerPool final : public httplib::TaskQueue {
  public:
    ServerPool(std::size_t threads, std::chrono::milliseconds grace);
    ~ServerPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable work;
        std::condition_variable idle;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        std::size_t running = 0;  // workers not yet ended
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;
    std::chrono::milliseconds grace_;
};

}  // namespace fennimar
