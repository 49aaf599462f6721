#pragma once
// The one door from the pages to the native side. A call names a command and carries a JSON
// payload of camelCase members; `invoke_handler` matches the name against the command table,
// reads the handles and arguments in the table's order with the refusal texts of ipc/args.h,
// runs the bound body and answers through the call's Responder exactly once.
//
// Synchronous commands run and answer on the calling (main) thread before the handler returns.
// Asynchronous ones run as tasks: they read their arguments there, and their answer is posted
// back to the main thread. A name in the table whose body is not bound yet is treated like an
// unknown name.

#include <array>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "runtime/emitter.h"
#include "runtime/main_thread.h"
#include "runtime/managed_state.h"
#include "common/tasks.h"
#include "ipc/answer.h"
#include "ipc/args.h"
#include "ipc/command_table.h"
#include "ipc/responder.h"

namespace fennimar {

// The application handle as commands reach it. Everything it refers to outlives every call,
// the asynchronous ones included (start-up owns them for the life of the process).
struct InvokeContext {
    ManagedState& state;
    Emitter& emitter;
    MainThread& main;
    Tasks& tasks;
};

// One page call, handed over by the window shell.
struct InvokeRequest {
    std::string window;  // label of the calling window
    std::string command;
    Payload payload;
    Responder responder;
};

// A matched call while its body runs: the handle, the caller and the decoded arguments.
// Arguments are taken by key, each once, with the accessor of its kind in the table.
class Call {
  public:
    Call(const InvokeContext& app, const CommandSpec& spec, std::string window)
        : app_(app), spec_(spec), window_(std::move(window)) {}

    const InvokeContext& app() const { return app_; }
    const CommandSpec& spec() const { return spec_; }
    std::string_view command() const { return spec_.name; }
    const std::string& window() const { return window_; }
    // An asynchronous command's task asks for a stop through this (when the program ends); a
    // synchronous command's never stops. Long waits (model calls) end early on it.
    std::stop_token stop_token() const { return stop_; }
    void set_stop_token(std::stop_token stop) { stop_ = std::move(stop); }

    std::int64_t i64(std::string_view key);
    std::uint32_t u32(std::string_view key);
    std::uint64_t u64(std::string_view key);
    double f64(std::string_view key);
    bool boolean(std::string_view key);
    std::string text(std::string_view key);
    std::optional<std::string> text_or_null(std::string_view key);
    std::optional<std::int64_t> i64_or_null(std::string_view key);
    std::optional<double> f64_or_null(std::string_view key);
    std::vector<std::string> texts(std::string_view key);
    std::optional<std::vector<std::string>> texts_or_null(std::string_view key);
    std::vector<std::int64_t> i64s(std::string_view key);
    DockSide dock_side(std::string_view key);
    std::optional<DragSource> drag_source_or_null(std::string_view key);

    // Reads every argument in order; the first refusal's full text, or none.
    std::optional<std::string> read_args(const Payload& payload);
    // Key of the n-th managed state the command reads ("db", then "reportCtx").
    std::string_view state_key(std::size_t n) const;

  private:
    ArgValue take(std::string_view key, ArgKind kind);

    const InvokeContext& app_;
    const CommandSpec& spec_;
    std::string window_;
    std::stop_token stop_;
    std::array<ArgValue, kMaxArgs> values_{};
};

// Reads states and arguments and runs the body: what the handler runs for one command.
using Adapter = std::function<Answer(Call&, const Payload&)>;

// The bodies bound to command names. Start-up builds it once (commands_register_all) and it
// outlives every call.
class CommandRegistry {
  public:
    CommandRegistry() = default;

    // Binds `body` to the command `name` of the table. `States` are the managed state types the
    // command reads, in the table's order (Db, then ReportCtx); the body is called as
    // body(Call&, States&...) once every state and argument has been read, and returns the
    // Answer. False (nothing bound) when the name is no command, is bound already, or the
    // number of states does not match the table.
    template <class... States, class Body>
    bool bind(std::string_view name, Body body) {
        return add(name, sizeof...(States),
                   [body = std::move(body)](Call& call, const Payload& payload) -> Answer {
                       std::tuple<States*...> states{};
                       std::optional<std::string> refused;
                       std::size_t n = 0;
                       auto read_state = [&]<class S>(S*& slot) {
                           if (refused) return;
                           slot = call.app().state.template get<S>();
                           if (slot == nullptr) {
                               refused = state_not_managed_text(call.state_key(n), call.command());
                           }
                           ++n;
                       };
                       std::apply([&](auto*&... slots) { (read_state(slots), ...); }, states);
                       if (refused) return Answer::error(std::move(*refused));
                       if (auto bad = call.read_args(payload))
                           return Answer::error(std::move(*bad));
                       return std::apply([&](auto*... s) { return body(call, *s...); }, states);
                   });
    }

    const Adapter* adapter(const CommandSpec& spec) const;
    bool bound(std::string_view name) const;
    // Bound names in table order.
    std::vector<std::string_view> bound_names() const;

  private:
    bool add(std::string_view name, std::size_t state_count, Adapter adapter);

    std::vector<Adapter> adapters_ = std::vector<Adapter>(command_table().size());
};

// True when the name is a bound command: the request is consumed and answered exactly once
// (before returning for a synchronous command, later from the main thread for an asynchronous
// one). False for any other name: the request is left untouched and unanswered.
bool invoke_handler(const InvokeContext& app, const CommandRegistry& registry,
                    InvokeRequest&& request);

// invoke_handler, and "Command {} not found" for a name it refuses: what a window shell does.
void invoke(const InvokeContext& app, const CommandRegistry& registry, InvokeRequest&& request);

}  // namespace fennimar
