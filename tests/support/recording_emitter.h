#pragma once
// An Emitter that records every event with its target ("*" for every window) and the thread it
// arrived on. Emits may come from any thread; read what was recorded through recorded().

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "runtime/emitter.h"

namespace fennimar::test {

struct EmittedEvent {
    std::string target;  // "*" for every window, else the window label
    std::string event;
    Json payload;
    std::thread::id thread;
};

class RecordingEmitter : public Emitter {
  public:
    void emit_all(std::string_view event, const Json& payload) override {
        record("*", event, payload);
    }
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
        record(std::string(label), event, payload);
    }

    // Every event so far, oldest first.
    std::vector<EmittedEvent> recorded() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    void record(std::string target, std::string_view event, const Json& payload) {
        std::lock_guard lock(mutex_);
        events_.push_back(
            {std::move(target), std::string(event), payload, std::this_thread::get_id()});
    }

    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
};

}  // namespace fennimar::test
