#pragma once
// What a browser test needs to see or cause that a page cannot: the record of every window,
// events sent as the program would, and the events of the window system and the panel.
// Never in the shipped program.

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/headless/gate.h"
#include "runtime/shell.h"

namespace fennimar {

// What the test controls need of the host; called on the server's threads.
class TestDoor {
  public:
    virtual ~TestDoor() = default;
    virtual bool knows(std::string_view label) const = 0;
    // {label: {title, visible, ...}, "_drags": n, "_tray": {id, tooltip} or null}
    virtual nlohmann::json windows_record() = 0;
    // To one label, or to every window.
    virtual void send_event(std::optional<std::string> label, std::string event,
                            Json payload) = 0;
    // As the window system or the panel reports them: handled on the main thread.
    virtual void window_system_event(WindowEvent event) = 0;
    virtual void tray_click(TrayEvent event) = 0;
};

void test_controls_add(httplib::Server& server, LoopbackGate& gate, TestDoor& door);

}  // namespace fennimar
