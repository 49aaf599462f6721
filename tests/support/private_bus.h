#pragma once
// A dbus-daemon of the test's own, so nothing talks to the user's session bus.

#include <string>

#include <sys/types.h>

namespace fennimar::test {

class PrivateBus {
  public:
    PrivateBus();  // starts the daemon; address() is empty when it could not start
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace fennimar::test
