#pragma once
// How the native side pushes named events to the pages. The window shell implements it;
// tests use a recorder. A failed emit is ignored by design: callers never see an error.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fennimar {

class Emitter {
public:
    virtual ~Emitter() = default;
    // To every window.
    virtual void emit_all(std::string_view event, const nlohmann::json& payload) = 0;
    // To the window with this label only.
    virtual void emit_to(std::string_view label, std::string_view event,
                         const nlohmann::json& payload) = 0;
};

}  // namespace fennimar
