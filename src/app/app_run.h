#pragma once
// Start-up and shut-down: the whole life of the process, run on the main thread by both hosts.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "pin/window_system.h"
#include "runtime/shell.h"

namespace fennimar {

// What start-up builds for the life of the process: the managed state, the task runtime, the
// command table. Background threads use it to the very end, so main keeps it alive and ends
// the process with _exit rather than destroy it.
class App {
  public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Shut-down: closes the database under its lock when start-up opened it. Threads that still
    // run get no connection from then on.
    void close();

  private:
    friend Result<int> app_run(App& app, Shell& shell, std::vector<std::string> args,
                               std::shared_ptr<PinPointer> pointer);
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Opens the database, registers the managed state, installs the hooks and hands the main thread
// to the shell. The shell's exit status; 0 without running the shell when a running instance
// took this launch over; or the one line that says why start-up failed. `pointer` is the host's
// mouse for the pin window's drags and click-through (null: the shell's cursor, no button).
Result<int> app_run(App& app, Shell& shell, std::vector<std::string> args,
                    std::shared_ptr<PinPointer> pointer);

// Ends the process after app_run: a failure is its one line on stderr and status 101, else the
// shell's status. Background tasks are asked to stop first (a bounded wait), then the database
// is closed under its lock, and the process ends without static destructors (or app's) racing
// a task that did not stop in time.
[[noreturn]] void app_exit(App& app, const Result<int>& ran);

}  // namespace fennimar
