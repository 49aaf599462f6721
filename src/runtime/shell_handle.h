#pragma once
// The window shell as managed state, so that commands reach the windows through the same
// registry as every other handle.

namespace fennimar {

class Shell;

struct ShellHandle {
    Shell* shell = nullptr;
};

}  // namespace fennimar
