#pragma once
// A stand-in desktop notification service: owns org.freedesktop.Notifications on the given bus
// and records every notification it is asked to show. Serves from a thread of its own, so the
// caller may block on its request.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fennimar::test {

class NotificationService {
  public:
    struct Note {
        std::string app_name;
        std::string summary;
        std::string body;
    };

    explicit NotificationService(std::string bus_address);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Whether the service owns its name (waits for the bus's answer).
    bool ready();
    std::vector<Note> notes();

    struct Impl;

  private:
    void serve();

    std::string address_;
    std::mutex mutex_;
    std::condition_variable cv_;
    enum class State { Starting, Ready, Failed } state_ = State::Starting;
    std::vector<Note> notes_;
    void* loop_ = nullptr;  // GMainLoop, set while serving
    std::thread thread_;
};

}  // namespace fennimar::test
