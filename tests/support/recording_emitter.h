#pragma once
// An Emitter that records every event with its target ("*" for every window).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/emitter.h"

namespace fennimar::test {

struct EmittedEvent {
    std::string target;  // "*" for every window, else the window label
    std::string event;
    nlohmann::json payload;
};

class RecordingEmitter : public Emitter {
  public:
    void emit_all(std::string_view event, const nlohmann::json& payload) override {
        events.push_back({"*", std::string(event), payload});
    }
    void emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override {
        events.push_back({std::string(label), std::string(event), payload});
    }
    std::vector<EmittedEvent> events;
};

}  // namespace fennimar::test
