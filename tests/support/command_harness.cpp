/*
 * Sets up the state that commands need and runs them on the test's thread, which also pumps the
 * main queue. A command goes from send() through invoke() to a responder that fills a shared
 * Pending. wait() pumps until that slot is filled, and call() chains the two. settle() drains
 * tasks and queue, and the destructor relies on it.
 */
#include "support/command_harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ai/report_ctx.h"
#include "db/open.h"
#include "support/test_http.h"
#include "app/command_registration.h"

namespace fennimar::test {

CommandHarness::CommandHarness()
    : local_app_data_("LOCALAPPDATA", dir_.path().string()), app_{state_, emitter_, main_, tasks_} {
    auto conn = db_open(dir_.path() / "Fennimar" / "fennimar.db");
    // Ends the process on failure: the lines below and db() dereference db_, so no harness can
    // exist without a database.
    if (!conn) {
        std::fprintf(stderr, "command harness: %s\n", db_error_debug(conn.error()).c_str());
        std::abort();
    }
    db_ = std::make_shared<Db>(std::move(*conn));
    state_.manage(db_);
    state_.manage<CredentialStore>(credentials_);
    state_.manage(std::make_shared<ReportCtx>());
    state_.manage(std::make_shared<HttpClient>(test_http()));
    state_.manage<ReminderApp>(std::make_shared<ReminderApp>(
        ReminderApp{*db_, emitter_, notifier_, [this](std::int64_t n) { tooltips_.add(n); },
                    reminder_clock_, tasks_}));
    commands_register_all(registry_);
}

CommandHarness::~CommandHarness() {
    settle();
}

void CommandHarness::settle() {
    // The main thread never blocks on tasks (one may wait for it): it pumps until they are done.
    // A task may end without posting, so a helper waits for them and then wakes the queue.
    while (tasks_.running() > 0) {
        std::atomic<bool> idle{false};
        // Joined at the end of each pass, before `idle` goes out of scope, so the captured
        // reference stays valid. The flag is set before the post: the other way round, the pump
        // could test it too early and then sleep with no deadline.
        std::jthread waker([&] {
            ignore(tasks_.wait_idle());
            idle = true;
            main_.post([] {});
        });
        (void)main_.pump_until(std::chrono::steady_clock::time_point::max(), [&] { return idle.load(); });
    }
    main_.pump();
}

std::shared_ptr<CommandHarness::Pending> CommandHarness::send(std::string_view command,
                                                              std::string_view payload,
                                                              std::string window) {
    auto pending = std::make_shared<Pending>();
    Payload p;
    // Exceptions are off, so bad text gives a discarded value, replaced by null below.
    p.json = nlohmann::json::parse(payload, nullptr, false);
    if (p.json.is_discarded()) {
        p.json = nullptr;
        p.bytes = true;
    }
    // The responder shares ownership of `pending`, so an answer that comes after call() has timed
    // out still has somewhere to go. Only the first answer is kept.
    InvokeRequest request{std::move(window), std::string(command), std::move(p),
                          Responder(std::string(command), [pending](Answer a) {
                              if (!pending->answer) pending->answer = std::move(a);
                          })};
    invoke(app_, registry_, std::move(request));
    return pending;
}

bool CommandHarness::wait(const Pending& p, std::chrono::milliseconds timeout) {
    // Answers reach `p` through the queue: each post wakes the wait.
    return main_.pump_until(std::chrono::steady_clock::now() + timeout,
                            [&] { return p.answer.has_value(); });
}

Answer CommandHarness::call(std::string_view command, std::string_view payload,
                            std::string window) {
    auto pending = send(command, payload, std::move(window));
    if (!wait(*pending)) return Answer::error("no answer within 30 s");
    return std::move(*pending->answer);
}

}  // namespace fennimar::test
