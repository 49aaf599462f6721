#include "app/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/app_config.h"
#include "app/managed_state.h"
#include "app/shell_facilities.h"
#include "db/open.h"
#include "commands/report_ctx.h"
#include "commands/window_settings.h"
#include "sync/sync_ctx.h"

namespace fennimar {
namespace {

[[noreturn]] void die(const std::string& message, int status = 101) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace

void app_run(Shell& shell, std::vector<std::string> args) {
    (void)args;
    ManagedState state;

    auto sync = sync_ctx_new();
    if (!sync) die(sync.error());
    state.manage<SyncCtx>(std::move(*sync));
    state.manage<ReportCtx>(std::make_shared<ReportCtx>());

    app_facilities_register(shell, state, db_path().string());

    ShellHooks hooks;
    app_hooks_install(hooks, state);
    hooks.invoke = [&shell](PageCall call, Reply reply) {
        if (call.command == "theme_broadcast") {
            auto mode = call.args.find("mode");
            if (mode == call.args.end() || !mode->is_string())
                return reply(false, "invalid args `mode` for command `theme_broadcast`");
            auto r = theme_broadcast(shell, mode->get<std::string>());
            return r ? reply(true, *r) : reply(false, r.error());
        }
        reply(false, "Command " + call.command + " not found");
    };

    int status = shell.run(app_config(), std::move(hooks));
    std::fflush(stdout);
    std::fflush(stderr);
    // Background threads may still run: static destructors must not race them.
    _exit(status);
}

}  // namespace fennimar
