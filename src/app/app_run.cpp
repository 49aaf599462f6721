#include "app/app_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "runtime/app_config.h"
#include "runtime/emitter.h"
#include "runtime/main_thread.h"
#include "runtime/managed_state.h"
#include "runtime/notifier.h"
#include "app/shell_facilities.h"
#include "ai/report_ctx.h"
#include "ai/summary_job.h"
#include "platform/credentials_secret_service.h"
#include "sync/sync_app.h"
#include "common/tasks.h"
#include "db/db.h"
#include "db/open.h"
#include "ipc/invoke.h"
#include "net/http_client.h"
#include "sync/sync_ctx.h"
#include "app/data_folder.h"
#include "app/command_registration.h"
#include "pin/shell_window.h"
#include "reminders/scheduler.h"
#include "tray/tray_windows.h"

namespace fennimar {
namespace {

// The reminders' handle: notifications on the desktop, the unread count in the tray tooltip.
// The scheduler emits from its task: `events` hands its events to the main thread.
void reminders_register(ManagedState& state, Db& db, Emitter& events, Shell& shell,
                        Tasks& tasks) {
    auto clock = std::make_shared<SystemSchedulerClock>();
    state.manage<SchedulerClock>(clock);
    state.manage<ReminderApp>(std::make_shared<ReminderApp>(ReminderApp{
        db, events, *state.get<Notifier>(),
        [&shell](std::int64_t n) { tray_tooltip_update(shell, n); }, *clock, tasks}));
}

}  // namespace

// How long shut-down waits for background tasks that heard their stop: they end at once, so
// this bounds only a task stuck where no token reaches.
constexpr auto kStopGrace = std::chrono::milliseconds(600);

struct App::Parts {
    explicit Parts(Shell& shell)
        : main_thread(shell), events(shell, main_thread),
          invoke_context{state, events, main_thread, tasks} {}

    // Once, on the main thread: from the shell's stopping hook, else from close().
    void stop_tasks() {
        if (tasks_stopped) return;
        tasks_stopped = true;
        const std::size_t left = tasks.stop_all(kStopGrace);
        if (left > 0) std::fprintf(stderr, "%zu background tasks still ran at exit\n", left);
    }

    ManagedState state;
    std::shared_ptr<Db> db;
    // The shell's loop: the one way onto the main thread.
    MainThread& main_thread;
    MainThreadEmitter events;
    Tasks tasks;
    CommandRegistry registry;
    InvokeContext invoke_context;
    bool tasks_stopped = false;
};

App::App() = default;
App::~App() = default;

void App::close() {
    if (!parts_) return;
    // Background work ends before the data store goes; a task that does not hear its token in
    // time finds the store closed instead of a connection torn away under it.
    parts_->stop_tasks();
    if (parts_->db) parts_->db->close();
}

Result<int> app_run(App& app, Shell& shell, std::vector<std::string> args,
                    std::shared_ptr<PinPointer> pointer) {
    (void)args;
    // The shell's loop runs on this thread: it is the main thread for the life of the process.
    MainThreadMark main_thread_mark;
    app.parts_ = std::make_unique<App::Parts>(shell);
    App::Parts& life = *app.parts_;

    // Resolved once: the lookup may create folders, and both users must name the same file.
    const auto path = db_path();
    if (!path) return fail("打开数据库失败: " + db_error_debug(path.error()));
    auto conn = db_open(*path);
    if (!conn) return fail("打开数据库失败: " + db_error_debug(conn.error()));

    ManagedState& state = life.state;
    life.db = std::make_shared<Db>(std::move(*conn));
    state.manage<Db>(life.db);
    // The one HTTP client: a connection pool that the model calls and the sync requests share,
    // each with its own time-outs.
    auto http = HttpClient::create(kSyncRequestTimeout);
    if (!http) return fail("构建 HTTP 客户端失败: " + http.error());
    state.manage<HttpClient>(std::make_shared<HttpClient>(*http));
    state.manage<SyncCtx>(sync_ctx_new(*http));
    state.manage<ReportCtx>(std::make_shared<ReportCtx>());
    // Single instance, start at login, notifications. A second launch ends here, having built
    // nothing more.
    if (FM_TRY(app_facilities_register(shell, state, path->string())) == Launch::HandedOver)
        return 0;

    // Keys live in the desktop keyring in both hosts; without one, key operations fail.
    state.manage<CredentialStore>(std::make_shared<SecretServiceCredentialStore>());
    state.manage<SummaryJobs>(
        std::make_shared<GoalSummaryJobs>(state, life.events, life.main_thread, life.tasks));
    commands_register_all(life.registry);
    reminders_register(state, *life.db, life.events, shell, life.tasks);
    state.manage<SyncApp>(std::make_shared<SyncApp>(SyncApp{*life.db, *state.get<SyncCtx>(),
                                                            state.get<CredentialStore>(), life.events,
                                                            life.main_thread, life.tasks}));
    state.manage<PinApp>(pin_app_create(shell, life.db.get(), std::move(pointer), life.tasks));

    ShellHooks hooks;
    hooks.invoke = [&life](PageCall call, Reply reply) {
        // Commands find every state registered: the set-up step seals the registry, and the
        // shells dispatch no page call before it has run.
        if (!life.state.sealed()) {
            reply(false, Json("the program is still starting"));
            return;
        }
        Responder responder(call.command, [reply = std::move(reply)](Answer answer) {
            reply(answer.ok, std::move(answer.value));
        });
        invoke(life.invoke_context, life.registry,
               InvokeRequest{std::move(call.label), std::move(call.command),
                             Payload{std::move(call.args)}, std::move(responder)});
    };

    app_hooks_install(hooks, state);
    hooks.stopping = [&life] { life.stop_tasks(); };

    // The configuration is constant data, complete before the shell is built.
    return shell.run(app_config(), std::move(hooks));
}

void app_exit(App& app, const Result<int>& ran) {
    int status = 101;
    if (ran)
        status = *ran;
    else
        std::fprintf(stderr, "%s\n", ran.error().c_str());
    app.close();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace fennimar
