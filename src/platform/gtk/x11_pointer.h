#pragma once
// The mouse as the pin window's drag and click-through threads read it: each thread asks the
// X server over a connection of its own, so no thread waits for the main loop. That connection
// also hears the pointer's raw motion (XInput 2), so a thread can tell that the pointer has not
// moved without a round trip to the server.

#include "pin/window_system.h"

namespace fennimar {

class X11Pointer final : public PinPointer {
  public:
    bool left_down() override;
    std::optional<Point> cursor() override;
    bool may_have_moved() override;
};

}  // namespace fennimar
