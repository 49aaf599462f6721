#include "ipc/responder.h"

#include <utility>

namespace fennimar {

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        abandon();
        command_ = std::move(other.command_);
        deliver_ = std::move(other.deliver_);
        other.deliver_ = nullptr;
    }
    return *this;
}

Responder::~Responder() {
    abandon();
}

void Responder::answer(Answer answer) {
    if (!deliver_) return;
    auto deliver = std::move(deliver_);
    deliver_ = nullptr;
    deliver(std::move(answer));
}

void Responder::abandon() {
    if (deliver_) answer(Answer::error(unanswered_text(command_)));
}

std::string unanswered_text(std::string_view command) {
    return "command " + std::string(command) + " ended without an answer";
}

std::string command_failed_text(std::string_view command, std::string_view what) {
    return "command " + std::string(command) + " failed: " + std::string(what);
}

}  // namespace fennimar
