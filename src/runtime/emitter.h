#pragma once
// How the native side pushes named events to the pages. The window shell implements it; tests
// use a recorder. A failed emit is ignored by design: callers never see an error.
//
// Payloads are Json (common/json.h): members reach the page in the order they were written.
// Commands and tasks emit through a MainThreadEmitter, which may be called from any thread.

#include <concepts>
#include <string_view>
#include <type_traits>

#include "common/json.h"
#include "runtime/main_thread.h"

namespace fennimar {

class Emitter {
  public:
    virtual ~Emitter() = default;
    // To every window.
    virtual void emit_all(std::string_view event, const Json& payload) = 0;
    // To the window with this label only.
    virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

    // A payload built as nlohmann::json has its members sorted already, and it would convert to
    // Json silently: refused where it is written.
    template <class T>
        requires std::same_as<std::remove_cvref_t<T>, nlohmann::json>
    void emit_all(std::string_view event, T&& payload) = delete;
    template <class T>
        requires std::same_as<std::remove_cvref_t<T>, nlohmann::json>
    void emit_to(std::string_view label, std::string_view event, T&& payload) = delete;
};

// Hands every event to `sink` on the main thread: at once when called there, else posted
// behind every closure posted before it, so a task's event and its later answer reach the page
// in that order. `sink` and `main` outlive it and every closure it posts.
class MainThreadEmitter final : public Emitter {
  public:
    MainThreadEmitter(Emitter& sink, MainThread& main) : sink_(sink), main_(main) {}

    void emit_all(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override;

  private:
    Emitter& sink_;
    MainThread& main_;
};

}  // namespace fennimar
