#pragma once
// CommandHarness: calls commands the way a page does, for the command tests of every subsystem.
//
//   fennimar::test::CommandHarness h;                // fresh database, every bound command
//   Answer a = h.call("goal_create", R"({"title":"读书"})");
//   ASSERT_TRUE(a.ok) << a.value;                     // a.value: the answer's JSON;
//   EXPECT_EQ(a.value["title"], "读书");              //   on refusal a JSON string
//   EXPECT_EQ(h.events().recorded().size(), 1u);      // what was emitted, and to whom
//
// - A real database: "fennimar.db" created and migrated in a fresh temporary folder, which is
//   also LOCALAPPDATA while the harness lives, and is removed with it. `Db` is managed state;
//   register more state with h.state().manage(...) before calling.
// - The registry is the program's own (commands_register_all): a name whose body is not bound
//   answers "Command {} not found" exactly as in the program. A test may bind more bodies
//   with h.registry().bind<...>(...) before calling.
// - call() runs the command through invoke(): synchronous commands answer at once; for an
//   asynchronous one it pumps the main-thread queue until the answer arrives (30 s at most,
//   then the answer is the error "no answer within 30 s"). send() is the form that does not
//   wait: it shows whether the handler answered before returning.
// - The payload is JSON text; text that is not JSON is sent as a raw-bytes payload.
// - The harness's thread is the main thread while it lives (MainThreadMark): it pumps main().
// - Events go through the program's MainThreadEmitter to a RecordingEmitter (target "*" for
//   every window, else the window label): an event emitted by a task is recorded once main()
//   is pumped, as the program delivers it on its main thread.
// - The credential store is managed state too (as CredentialStore): an in-memory one, so no
//   command test ever reaches a keyring.
// - The reminders' handle (ReminderApp) is managed state as in the program, with a recording
//   notifier, a clock the test sets (reminder_clock()) and the tooltip counts recorded.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/emitter.h"
#include "runtime/main_thread.h"
#include "runtime/managed_state.h"
#include "common/tasks.h"
#include "db/db.h"
#include "ipc/invoke.h"
#include "platform/credentials_memory.h"
#include "support/recording_emitter.h"
#include "support/reminder_rig.h"
#include "support/temp_dir.h"

namespace fennimar::test {

class CommandHarness {
  public:
    // A call in flight: `answer` is set once, on the thread that pumps main().
    struct Pending {
        std::optional<Answer> answer;
    };

    CommandHarness();
    ~CommandHarness();
    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    // Invokes and waits for the answer.
    Answer call(std::string_view command, std::string_view payload = "{}",
                std::string window = "main");
    // Invokes without waiting; the answer is there already when the command answered before
    // the handler returned.
    std::shared_ptr<Pending> send(std::string_view command, std::string_view payload = "{}",
                                  std::string window = "main");
    // Pumps the main-thread queue until `p` is answered; false after `timeout`.
    bool wait(const Pending& p, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Pumps the main-thread queue until no task runs, then once more: what Tasks::wait_idle
    // would do, were it allowed on the main thread.
    void settle();

    ManagedState& state() { return state_; }
    Db& db() { return *db_; }
    MemoryCredentialStore& credentials() { return *credentials_; }
    RecordingEmitter& events() { return events_; }
    MainQueue& main() { return main_; }
    Tasks& tasks() { return tasks_; }
    CommandRegistry& registry() { return registry_; }
    RecordingNotifier& notifier() { return notifier_; }
    SteppedClock& reminder_clock() { return reminder_clock_; }
    std::vector<std::int64_t> tooltips() const { return tooltips_.counts(); }
    const InvokeContext& app() const { return app_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

  private:
    // Declared so that tasks stop before the queue, the database and the folder go.
    MainThreadMark main_thread_;
    TempDir dir_;
    ScopedEnv local_app_data_;
    ManagedState state_;
    std::shared_ptr<Db> db_;
    std::shared_ptr<MemoryCredentialStore> credentials_ = std::make_shared<MemoryCredentialStore>();
    RecordingEmitter events_;
    CommandRegistry registry_;
    RecordingNotifier notifier_;
    SteppedClock reminder_clock_{time_now()};
    RecordingTooltips tooltips_;
    MainQueue main_;
    MainThreadEmitter emitter_{events_, main_};
    Tasks tasks_;
    InvokeContext app_;
};

}  // namespace fennimar::test
