#pragma once
// The one way back to a page's pending call. It answers exactly once: later answers are
// dropped, and a responder given up unanswered rejects the call, so no page waits forever.

#include <functional>
#include <string>

#include "ipc/answer.h"

namespace fennimar {

class Responder {
  public:
    using Deliver = std::move_only_function<void(Answer)>;

    Responder() = default;
    Responder(std::string command, Deliver deliver)
        : command_(std::move(command)), deliver_(std::move(deliver)) {}
    Responder(Responder&& other) noexcept
        : command_(std::move(other.command_)), deliver_(std::move(other.deliver_)) {
        other.deliver_ = nullptr;
    }
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    // Delivers the answer unless one was delivered already.
    void answer(Answer answer);
    // Gives the call up without any answer, not even the rejection: only for a call whose
    // program is ending, with its pages.
    void withdraw() { deliver_ = nullptr; }
    bool pending() const { return static_cast<bool>(deliver_); }
    const std::string& command() const { return command_; }

  private:
    void abandon();

    std::string command_;
    Deliver deliver_;
};

// The rejection of a call whose command ended without answering.
std::string unanswered_text(std::string_view command);
// The rejection of a call whose command failed unexpectedly (an exception, not an error value).
std::string command_failed_text(std::string_view command, std::string_view what);

}  // namespace fennimar
