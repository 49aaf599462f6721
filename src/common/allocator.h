#pragma once

namespace fennimar {

// Sets the process's heap up for how this program uses it; call first thing in main.
void tune_allocator();

}  // namespace fennimar
