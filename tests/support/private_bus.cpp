/*
 * Spawns a dbus-daemon child, reads the address it prints through a pipe, and stops and reaps the
 * child on destruction.
 */
#include "support/private_bus.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fennimar::test {

PrivateBus::PrivateBus() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 1 loses close-on-exec, so the daemon gets the pipe as its stdout
    // only.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char* argv[] = {"dbus-daemon", "--session",         "--nofork",
                          "--nopidfile", "--print-address=1", nullptr};
    int rc =
        posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        // A failed spawn may leave any value here; -1 keeps the destructor from signalling a
        // stranger.
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    std::string line;
    char c;
    // The 10000 ms limit applies to each byte.
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    address_ = line;
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace fennimar::test
