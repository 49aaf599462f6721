#include "app/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/app_config.h"
#include "app/managed_state.h"
#include "commands/report_ctx.h"
#include "commands/window_settings.h"
#include "db/db.h"
#include "db/open.h"
#include "sync/sync_ctx.h"

namespace fennimar {
namespace {

[[noreturn]] void die(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    _exit(101);
}

}  // namespace

void app_run(Shell& shell, std::vector<std::string> args) {
    (void)args;
    auto conn = db_open(db_path());
    if (!conn) die("打开数据库失败: " + db_error_debug(conn.error()));

    ManagedState state;
    auto db = std::make_shared<Db>(std::move(*conn));
    state.manage<Db>(db);
    auto sync = sync_ctx_new();
    if (!sync) die(sync.error());
    state.manage<SyncCtx>(std::move(*sync));
    state.manage<ReportCtx>(std::make_shared<ReportCtx>());

    ShellHooks hooks;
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

    // The configuration is constant data: complete before the shell is built.
    int status = shell.run(app_config(), std::move(hooks));

    // Background threads may still run: close the database under its lock, then end without
    // static destructors racing them.
    db->close();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace fennimar
