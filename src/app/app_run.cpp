#include "app/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "runtime/app_config.h"
#include "runtime/main_thread.h"
#include "runtime/managed_state.h"
#include "app/shell_facilities.h"
#include "ai/report_ctx.h"
#include "ai/summary_job.h"
#include "platform/credentials_secret_service.h"
#include "common/tasks.h"
#include "db/db.h"
#include "db/open.h"
#include "ipc/invoke.h"
#include "sync/sync_ctx.h"
#include "app/data_folder.h"
#include "app/command_registration.h"
#include "platform/notifications.h"
#include "reminders/scheduler.h"
#include "tray/tray_windows.h"

namespace fennimar {
namespace {

[[noreturn]] void die(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    _exit(101);
}

// The shell's main loop as the command surface posts to it.
class ShellMainThread final : public MainThread {
  public:
    explicit ShellMainThread(Shell& shell) : shell_(shell) {}
    void post(std::move_only_function<void()> fn) override {
        auto held = std::make_shared<std::move_only_function<void()>>(std::move(fn));
        shell_.post_to_main([held] { (*held)(); });
    }

  private:
    Shell& shell_;
};

// The reminders' handle: notifications on the desktop, the unread count in the tray tooltip.
void reminders_register(ManagedState& state, Db& db, Shell& shell, Tasks& tasks) {
    std::shared_ptr<Notifier> notifier = desktop_notifier_create("Fennimar");
    auto clock = std::make_shared<SystemSchedulerClock>();
    state.manage<Notifier>(notifier);
    state.manage<SchedulerClock>(clock);
    state.manage<ReminderApp>(std::make_shared<ReminderApp>(ReminderApp{
        db, shell, *notifier, [&shell](std::int64_t n) { tray_tooltip_update(shell, n); },
        *clock, tasks}));
}

}  // namespace

void app_run(Shell& shell, std::vector<std::string> args) {
    (void)args;
    // Resolved once: the lookup may create folders, and both users must name the same file.
    const auto path = db_path();
    if (!path) die("打开数据库失败: " + db_error_debug(path.error()));
    auto conn = db_open(*path);
    if (!conn) die("打开数据库失败: " + db_error_debug(conn.error()));

    ManagedState state;
    auto db = std::make_shared<Db>(std::move(*conn));
    state.manage<Db>(db);
    auto sync = sync_ctx_new();
    if (!sync) die(sync.error());
    state.manage<SyncCtx>(std::move(*sync));
    state.manage<ReportCtx>(std::make_shared<ReportCtx>());
    // Keys live in the desktop keyring in both hosts; without one, key operations fail.
    state.manage<CredentialStore>(std::make_shared<SecretServiceCredentialStore>());

    // Live until the process ends: asynchronous commands may answer at any time.
    ShellMainThread main_thread(shell);
    Tasks tasks;
    state.manage<SummaryJobs>(std::make_shared<GoalSummaryJobs>(state, shell, main_thread, tasks));
    CommandRegistry registry;
    commands_register_all(registry);
    reminders_register(state, *db, shell, tasks);
    InvokeContext invoke_context{state, shell, main_thread, tasks};

    app_facilities_register(shell, state, path->string());

    ShellHooks hooks;
    app_hooks_install(hooks, state);
    hooks.invoke = [&](PageCall call, Reply reply) {
        Responder responder(call.command, [reply = std::move(reply)](Answer answer) {
            reply(answer.ok, std::move(answer.value));
        });
        invoke(invoke_context, registry,
               InvokeRequest{std::move(call.label), std::move(call.command),
                             Payload{std::move(call.args)}, std::move(responder)});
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
