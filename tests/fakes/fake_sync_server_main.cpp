// The fake sync server as a process for the browser tests: prints {"url"} on one line, then
// serves until stdin closes.

#include <cstdio>
#include <iostream>
#include <string>

#include "fakes/fake_sync_server.h"

int main() {
    fennimar::test::FakeSyncServer server;
    std::printf("{\"url\":\"%s\"}\n", server.url().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
