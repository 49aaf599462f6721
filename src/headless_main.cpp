// The test host's entry point: the program's start-up over the loopback shell. Prints one JSON
// line {"url", "token"} on stdout once it listens; ends on SIGTERM or SIGINT, and when the
// process that started it ends.

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/app_run.h"
#include "common/allocator.h"
#include "platform/headless/headless_shell.h"

int main(int argc, char** argv) {
    fennimar::tune_allocator();
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    fennimar::HeadlessOptions options;
    std::vector<std::string> args(argv, argv + argc);
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--port") options.port = std::atoi(args[i + 1].c_str());

    // Signals arrive as an exit request, so shut-down runs as after a quit.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    auto shell = fennimar::headless_shell_create(options);
    std::thread([set, s = shell.get()] {
        int sig = 0;
        sigwait(&set, &sig);
        s->request_exit(0);
    }).detach();
    fennimar::App app;
    auto ran = fennimar::app_run(app, *shell, std::move(args), nullptr);

    fennimar::app_exit(app, ran);
}
