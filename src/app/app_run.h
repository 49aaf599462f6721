#pragma once
// Start-up and shut-down: the whole life of the process, run on the main thread by both hosts.

#include <span>
#include <string>
#include <vector>

#include "runtime/shell.h"

namespace fennimar {

// Opens the database, registers the managed state, installs the hooks and hands the main
// thread to the shell. Never returns: the process ends with the shell's exit status, or with
// status 101 and one line on stderr when start-up fails.
[[noreturn]] void app_run(Shell& shell, std::vector<std::string> args);

}  // namespace fennimar
