// The invoke handler: name matching, routes, state lookups, answering exactly once.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ipc/invoke.h"

namespace fennimar {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Follows a call from its command name and payload to its one answer, with bodies that merely echo
// their decoded arguments and empty types as managed state. The fixture owns the state, the main
// queue and the task runner; send issues a request and returns a slot that the responder's
// callback fills. Commands off the async route have answered when send returns, while async ones
// need settle, which waits for the tasks and then pumps the queue. Responder and CommandRegistry
// are also tested on their own at the end.
struct FakeDb {};
struct FakeReport {};

// InvokeContext needs an emitter; events are dropped because these tests look at answers alone.
class NullEmitter final : public Emitter {
  public:
    void emit_all(std::string_view, const Json&) override {}
    void emit_to(std::string_view, std::string_view, const Json&) override {}
};

// Every decoded argument back as JSON, so a test sees what a body would receive.
ojson echo_args(Call& call) {
    // The ordered form keeps the members in the table's argument order, which a later comparison
    // of the dumped text relies on.
    ojson args = ojson::object();
    for (const auto& a : call.spec().args()) {
        const std::string key(a.key);
        // Each kind is read with the accessor of its own type. There is no default, so an ArgKind
        // without a case here would simply be missing from the echoed args.
        switch (a.kind) {
            case ArgKind::I64:
                args[key] = call.i64(a.key);
                break;
            case ArgKind::U32:
                args[key] = call.u32(a.key);
                break;
            case ArgKind::U64:
                args[key] = call.u64(a.key);
                break;
            case ArgKind::F64:
                args[key] = call.f64(a.key);
                break;
            case ArgKind::Bool:
                args[key] = call.boolean(a.key);
                break;
            case ArgKind::Text:
                args[key] = call.text(a.key);
                break;
            case ArgKind::TextOrNull:
                args[key] = to_json(call.text_or_null(a.key));
                break;
            case ArgKind::I64OrNull:
                args[key] = to_json(call.i64_or_null(a.key));
                break;
            case ArgKind::F64OrNull: {
                auto v = call.f64_or_null(a.key);
                // Both branches are wrapped in ojson because the conditional operator needs one
                // common type for a double and null.
                args[key] = v ? ojson(*v) : ojson(nullptr);
                break;
            }
            case ArgKind::TextList:
                args[key] = to_json(call.texts(a.key));
                break;
            case ArgKind::TextListOrNull:
                args[key] = to_json(call.texts_or_null(a.key));
                break;
            case ArgKind::I64List:
                args[key] = to_json(call.i64s(a.key));
                break;
            case ArgKind::DockSide:
                // Enums go back to the spelling used in payloads, so the echo can be read against
                // what was sent.
                args[key] = call.dock_side(a.key) == DockSide::Left ? "left" : "right";
                break;
            case ArgKind::DragSourceOrNull: {
                auto v = call.drag_source_or_null(a.key);
                args[key] = !v ? ojson(nullptr) : ojson(*v == DragSource::Card ? "card" : "dock");
                break;
            }
        }
    }
    return ojson{{"command", call.command()}, {"window", call.window()}, {"args", args}};
}

Answer echo(Call& call) {
    return Answer::success(echo_args(call));
}

// Binds an echo body to every command of the table: the handler's behaviour without any
// real command body.
CommandRegistry echo_registry() {
    CommandRegistry r;
    for (const auto& spec : command_table()) {
        // handles is a set of bits naming the state a command reads. The types given to bind must
        // agree with it or bind returns false, hence the four branches.
        const bool db = spec.handles & kDb, report = spec.handles & kReportCtx;
        bool ok = false;
        if (db && report) {
            ok = r.bind<FakeDb, FakeReport>(spec.name,
                                            [](Call& c, FakeDb&, FakeReport&) { return echo(c); });
        } else if (db) {
            ok = r.bind<FakeDb>(spec.name, [](Call& c, FakeDb&) { return echo(c); });
        } else if (report) {
            ok = r.bind<FakeReport>(spec.name, [](Call& c, FakeReport&) { return echo(c); });
        } else {
            ok = r.bind<>(spec.name, [](Call& c) { return echo(c); });
        }
        EXPECT_TRUE(ok) << spec.name;
    }
    return r;
}

// Held by shared_ptr in both the test and the callback, so a late answer still has valid memory to
// write to. While done is false the other two members mean nothing; thread records where the
// callback ran.
struct Settled {
    bool done = false;
    Answer answer;
    std::thread::id thread;
};

class InvokeTest : public ::testing::Test {
  protected:
    InvokeTest() {
        // State is found by type: a body bound with FakeDb receives this object.
        state.manage(std::make_shared<FakeDb>());
        state.manage(std::make_shared<FakeReport>());
    }

    // Calls the handler; the answer lands in the returned slot when it comes.
    std::shared_ptr<Settled> send(const CommandRegistry& r, std::string command,
                                  const char* payload = "{}", bool* handled = nullptr) {
        auto slot = std::make_shared<Settled>();
        InvokeRequest req{"main", command, Payload{json::parse(payload)},
                          Responder(command, [slot](Answer a) {
                              // Tested before done is set, so a second call of the callback is
                              // reported instead of quietly replacing the first answer.
                              EXPECT_FALSE(slot->done) << "answered twice";
                              slot->done = true;
                              slot->answer = std::move(a);
                              slot->thread = std::this_thread::get_id();
                          })};
        bool h = invoke_handler(app, r, std::move(req));
        if (handled) *handled = h;
        // The same request is passed on after a refusal, so this relies on invoke_handler leaving
        // req untouched when it returns false. Had it consumed the request, the responder would be
        // dropped and the answer would read "ended without an answer" instead of "not found".
        if (!h) invoke(app, r, std::move(req));
        return slot;
    }

    // The order matters: answers of async commands are delivered by the pump, so pumping before
    // the tasks are idle could miss some. A failed ASSERT leaves this function only, so callers
    // still check done themselves.
    void settle() {
        ASSERT_TRUE(tasks.wait_idle());
        main.pump();
    }

    ManagedState state;
    NullEmitter emitter;
    MainQueue main;
    // Declared after the queue and therefore destroyed before it, so the task runner is gone while
    // the queue that delivers its answers still exists.
    Tasks tasks;
    // Built from the four members above and so declared after them.
    InvokeContext app{state, emitter, main, tasks};
};

TEST_F(InvokeTest, NamesOutsideTheTableAreNotFoundAsSent) {
    auto r = echo_registry();
    using namespace std::string_literals;
    for (const std::string& name :
         {""s, "goal_ge"s, "Goal_get"s, "GOAL_GET"s, "goal_get "s, " goal_get"s,
          "pin_collapse_from_preview_"s, "goal_list_with_subgoal"s, "goal_lis"s,
          "plugin:window|close"s, "goal_get\n"s, "todo_create\0x"s, "目标"s}) {
        // Starts as true, so the false expected below must have been written by the call.
        bool handled = true;
        auto s = send(r, name, "{}", &handled);
        EXPECT_FALSE(handled) << name;
        ASSERT_TRUE(s->done);
        EXPECT_FALSE(s->answer.ok);
        EXPECT_EQ(s->answer.value, ojson("Command " + name + " not found"));
    }
    // A command of the table whose body is not bound is refused the same way.
    CommandRegistry none;
    bool handled = true;
    auto unbound = send(none, "goal_get", R"({"id":1})", &handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(unbound->answer.value, "Command goal_get not found");
    // 7 and 26 bytes: refused by length alone.
    EXPECT_EQ(command_find("app_qui"), nullptr);
    EXPECT_EQ(command_find("pin_collapse_from_previewx"), nullptr);
}

TEST_F(InvokeTest, EveryTableNameReachesItsOwnBody) {
    auto r = echo_registry();
    // The table size is fixed here and the number of async commands at the end of the test; adding
    // a command means updating the first and perhaps the second.
    EXPECT_EQ(command_table().size(), 87u);
    std::size_t async = 0;
    for (const auto& spec : command_table()) {
        // The smallest payload that every command accepts.
        ojson payload = ojson::object();
        for (const auto& a : spec.args()) {
            switch (a.kind) {
                case ArgKind::Text:
                case ArgKind::TextOrNull:
                    payload[std::string(a.key)] = "t";
                    break;
                case ArgKind::Bool:
                    payload[std::string(a.key)] = true;
                    break;
                case ArgKind::TextList:
                case ArgKind::TextListOrNull:
                case ArgKind::I64List:
                    payload[std::string(a.key)] = ojson::array();
                    break;
                case ArgKind::DockSide:
                    payload[std::string(a.key)] = "left";
                    break;
                case ArgKind::DragSourceOrNull:
                    payload[std::string(a.key)] = "card";
                    break;
                // The remaining kinds are the numeric ones, required or optional, and 1 is valid
                // for each of them.
                default:
                    payload[std::string(a.key)] = 1;
            }
        }
        // The dumped string is a temporary that lives until the end of this statement, which is
        // enough because send parses it before returning.
        auto s = send(r, std::string(spec.name), payload.dump().c_str());
        if (spec.route == Route::Async) {
            ++async;
            // This holds even if the task has already finished, because its answer waits in the
            // main queue until settle pumps it.
            EXPECT_FALSE(s->done) << spec.name << " answered before its task ran";
            settle();
        }
        ASSERT_TRUE(s->done) << spec.name;
        ASSERT_TRUE(s->answer.ok) << spec.name << ": " << s->answer.value.dump();
        // The echoed name shows that the call reached the body bound under this name and not
        // another one.
        EXPECT_EQ(s->answer.value["command"], spec.name);
    }
    EXPECT_EQ(async, 11u);
}

TEST_F(InvokeTest, OptionalNullIsAbsentAndUnreadMembersAreIgnored) {
    auto r = echo_registry();
    auto a = send(r, "goal_create", R"({"title":"t","parentId":null,"extra":[1]})");
    auto b = send(r, "goal_create", R"({"title":"t"})");
    EXPECT_EQ(a->answer.value, b->answer.value);
    // Absent optional arguments come back as explicit nulls, and the text comparison also fixes
    // their order.
    EXPECT_EQ(a->answer.value["args"].dump(),
              R"({"title":"t","description":null,"dueDate":null,"parentId":null})");
    // launched_via_autostart reads nothing: any payload will do.
    EXPECT_TRUE(send(r, "launched_via_autostart", "[1,2]")->answer.ok);
    EXPECT_TRUE(send(r, "launched_via_autostart", "null")->answer.ok);
}

TEST_F(InvokeTest, MissingStateIsRefusedBeforeArguments) {
    ManagedState empty;
    // Shares the fixture's emitter, queue and tasks but has no managed objects, so looking up any
    // state fails.
    InvokeContext bare{empty, emitter, main, tasks};
    auto r = echo_registry();
    auto slot = std::make_shared<Settled>();
    auto call = [&](const char* command) {
        // A fresh slot for each call keeps an earlier answer from being taken for the new one; the
        // callback holds its own copy of the pointer.
        slot = std::make_shared<Settled>();
        invoke(bare, r,
               InvokeRequest{"main", command, Payload{json::object()},
                             Responder(command, [s = slot](Answer a) {
                                 s->done = true;
                                 s->answer = std::move(a);
                             })});
        return slot;
    };
    // The payload lacks goalId as well, so getting the state text proves that state is looked up
    // before arguments are read.
    EXPECT_EQ(call("todo_list")->answer.value,
              "state not managed for field `db` on command `todo_list`. You must call "
              "`.manage()` before using this command");
    EXPECT_EQ(call("report_cancel")->answer.value,
              "state not managed for field `reportCtx` on command `report_cancel`. You must call "
              "`.manage()` before using this command");
    // Arguments only: no state to miss.
    EXPECT_EQ(call("pin_open_goal")->answer.value,
              "invalid args `goalId` for command `pin_open_goal`: command pin_open_goal missing "
              "required key goalId");
}

TEST_F(InvokeTest, AsyncArgumentErrorArrivesAfterTheHandlerReturned) {
    auto r = echo_registry();
    bool handled = false;
    auto s = send(r, "auth_send_code", "{}", &handled);
    // Handled means the command was accepted, not that it succeeded: the bad arguments are
    // reported later through the responder.
    EXPECT_TRUE(handled);
    EXPECT_FALSE(s->done);
    settle();
    ASSERT_TRUE(s->done);
    EXPECT_FALSE(s->answer.ok);
    EXPECT_EQ(s->answer.value,
              "invalid args `phone` for command `auth_send_code`: command "
              "auth_send_code missing required key phone");
    // Answers come on the thread that pumps the main queue.
    EXPECT_EQ(s->thread, std::this_thread::get_id());
}

TEST_F(InvokeTest, AThrowingBodyRejectsItsCall) {
    CommandRegistry r;
    ASSERT_TRUE(r.bind<FakeDb>("goal_summarize", [](Call& c, FakeDb&) -> Answer {
        // The argument is read first, so the exception comes from a body whose decoding has
        // already succeeded.
        c.i64("goalId");
        throw std::runtime_error("boom");
    }));
    // An int carries no what() text, so the handler needs a catch for everything and answers with
    // a fixed wording.
    ASSERT_TRUE(r.bind<FakeDb>("goal_get", [](Call&, FakeDb&) -> Answer { throw 42; }));
    auto a = send(r, "goal_summarize", R"({"goalId":1})");
    settle();
    ASSERT_TRUE(a->done);
    EXPECT_EQ(a->answer.value, "command goal_summarize failed: boom");
    auto s = send(r, "goal_get", R"({"id":1})");
    ASSERT_TRUE(s->done);
    EXPECT_EQ(s->answer.value, "command goal_get failed: unknown failure");
}

TEST_F(InvokeTest, ConcurrentAsyncCallsAllSettle) {
    CommandRegistry r;
    std::atomic<int> running{0}, peak{0};
    ASSERT_TRUE(r.bind<>("sync_now", [&](Call&) {
        int now = ++running;
        int p = peak.load();
        // Raises peak to now without losing a higher value from another thread. With now 3 and
        // peak 2 it stores 3; if another thread stored 4 first, the failed exchange loads 4 into p
        // and the loop ends.
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        // Held on purpose, so that calls running side by side overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
        return answer_null();
    }));
    std::vector<std::shared_ptr<Settled>> calls;
    for (int i = 0; i < 8; ++i) calls.push_back(send(r, "sync_now"));
    settle();
    for (auto& c : calls) {
        ASSERT_TRUE(c->done);
        EXPECT_TRUE(c->answer.ok);
        EXPECT_EQ(c->answer.value, nullptr);
    }
    // If the calls ran one after another, running would fall back to 0 between them and peak would
    // stay at 1.
    EXPECT_GT(peak.load(), 1);  // they ran side by side
}

// Only the program's end stops a command's task: whatever the stopped body answers, a
// failure most likely, reaches no page; a body that finished before the stop still answers.
TEST_F(InvokeTest, AStoppedCommandAnswersNothing) {
    CommandRegistry r;
    ASSERT_TRUE(r.bind<>("sync_now", [](Call& c) {
        // The hour is far longer than the test may take, so the sleep can end in time only through
        // the stop token; sleep_for then returns false and the body answers with an error.
        if (!sleep_for(c.stop_token(), std::chrono::hours(1))) return Answer::error("网络连接失败:stopped");
        return answer_null();
    }));
    ASSERT_TRUE(r.bind<>("launched_via_autostart", [](Call&) { return answer_value(false); }));
    auto done = send(r, "launched_via_autostart");
    settle();
    auto stopped = send(r, "sync_now");
    EXPECT_EQ(tasks.stop_all(std::chrono::seconds(20)), 0u);
    // Pumped after the stop so that an answer left in the queue would be delivered and noticed.
    main.pump();
    EXPECT_TRUE(done->done);
    // Neither the body's error nor the rejection that a dropped Responder normally sends may
    // arrive here.
    EXPECT_FALSE(stopped->done);
}

TEST(Responder, AnswersOnceAndRejectsWhenDropped) {
    std::vector<Answer> got;
    {
        // The inner scope destroys the responder before got is checked, which shows that one that
        // has answered adds nothing when it is dropped, and that the late error was ignored.
        Responder r("goal_get", [&](Answer a) { got.push_back(std::move(a)); });
        r.answer(Answer::success(1));
        r.answer(Answer::error("late"));
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok);

    got.clear();
    {
        Responder r("sync_now", [&](Answer a) { got.push_back(std::move(a)); });
        // The move hands over the duty to answer: two objects are destroyed at the end of the
        // scope, but just one rejection may arrive.
        Responder moved = std::move(r);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].ok);
    EXPECT_EQ(got[0].value, "command sync_now ended without an answer");
}

TEST(CommandRegistry, RefusesBindingsThatDoNotFitTheTable) {
    CommandRegistry r;
    EXPECT_FALSE(r.bind<>("no_such_command", [](Call&) { return answer_null(); }));
    EXPECT_FALSE(r.bind<>("goal_get", [](Call&) { return answer_null(); }));  // reads Db
    // A database alone does not match the state that the table lists for this command.
    EXPECT_FALSE(r.bind<FakeDb>("report_generate", [](Call&, FakeDb&) { return answer_null(); }));
    EXPECT_TRUE(r.bind<FakeDb>("goal_get", [](Call&, FakeDb&) { return answer_null(); }));
    // A name can be bound once; the second attempt is refused even though its types fit.
    EXPECT_FALSE(r.bind<FakeDb>("goal_get", [](Call&, FakeDb&) { return answer_null(); }));
    // Refused attempts leave no entry behind.
    EXPECT_EQ(r.bound_names(), std::vector<std::string_view>{"goal_get"});
}

}  // namespace
}  // namespace fennimar
