#pragma once
// The test host's connections wait for their request head here, on one thread, and not on a
// server thread: a client that sends its head slowly, or never, holds no server thread, and one
// whose head is not complete within the deadline is closed. A server thread then takes the
// connection for that one request; it is closed after the answer, so every head comes through
// here.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/server_pool.h"

namespace fennimar {

// Every page request's head arrives at once; a head still incomplete after this is no page's.
inline constexpr std::chrono::milliseconds kHeadDeadline{10'000};
// No page sends a head near this; a longer one is closed unanswered.
inline constexpr std::size_t kHeadMax = 16 * 1024;

class HeadWatch {
  public:
    // Called on the watch's thread with the socket and the bytes read from it so far (the whole
    // head, perhaps the start of a body); it owns the socket from then on.
    using Ready = std::function<void(int sock, std::string head)>;

    HeadWatch(std::chrono::milliseconds deadline, Ready ready);
    ~HeadWatch();
    HeadWatch(const HeadWatch&) = delete;
    HeadWatch& operator=(const HeadWatch&) = delete;

    // Any thread. Takes the socket over; after stop() it is closed at once.
    void add(int sock);
    // Closes the connections still waiting and ends the thread.
    void stop();

  private:
    void run();
    void wake();

    std::chrono::milliseconds deadline_;
    Ready ready_;
    int wake_fd_ = -1;
    std::mutex mu_;
    std::vector<int> incoming_;
    bool stopping_ = false;
    std::thread thread_;
};

// The host's HTTP server with the head watch in front of its threads.
class HeadFirstServer final : public httplib::Server {
  public:
    HeadFirstServer(std::size_t threads, std::chrono::milliseconds deadline);
    // After stop(): ends the watch and lets the serving threads go (see ServerPool).
    void stop_serving();

  private:
    bool process_and_close_socket(int sock) override;
    void serve(int sock, const std::string& head);

    ServerPool pool_;
    HeadWatch watch_;  // after the pool it hands connections to
};

}  // namespace fennimar
