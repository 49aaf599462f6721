// The fake chat service as a process of its own, for the browser tests: prints one JSON line
// {"url": "http://127.0.0.1:{port}"} once it listens, is scripted and read through its control
// endpoints (see fake_model_server.h), and ends on SIGTERM or SIGINT or when its parent ends.

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

#include "fakes/fake_model_server.h"

int main() {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    fennimar::test::FakeModelServer server;
    std::printf("{\"url\":\"%s\"}\n", server.url().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
