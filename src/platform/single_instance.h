#pragma once
// One running instance per user and data folder. The first process holds a lock file and
// listens on a Unix socket beside it in the runtime folder; a later launch finds the lock taken,
// hands its arguments and working folder over the socket and ends. No session bus is needed.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/result.h"

namespace fennimar {

struct Handover {
    std::vector<std::string> args;
    std::string cwd;
};

// The running instance's side: holds the lock and answers later launches until destroyed.
class InstanceListener {
  public:
    InstanceListener(int lock_fd, int listen_fd, int stop_fd);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Starts answering. on_handover runs on the listener's own thread, once per later launch,
    // after that launch has been told its hand-over arrived.
    void start(std::function<void(Handover)> on_handover);

  private:
    void serve(std::stop_token stop, std::function<void(Handover)> on_handover);
    int lock_fd_;
    int listen_fd_;
    int stop_fd_;
    std::jthread thread_;
};

struct HandedOver {};

using InstanceClaim = std::variant<std::unique_ptr<InstanceListener>, HandedOver>;

// $XDG_RUNTIME_DIR/fennimar, or a private folder under the temporary folder without it.
std::filesystem::path instance_dir();

// The lock and socket name for a data folder: one instance per data folder, so tests with a
// folder of their own never meet a running program.
std::string instance_name(const std::string& data_key);

// Becomes the running instance, or hands `self` to the one that runs. Fails only when the
// folder is unusable or a running instance holds the lock without answering for a few seconds.
Result<InstanceClaim> instance_claim(const std::filesystem::path& dir, const std::string& name,
                                     const Handover& self);

// This process's arguments and working folder.
Handover this_launch();

}  // namespace fennimar
