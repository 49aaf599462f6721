/*
 * Takes a page call from its name to its answer. invoke_handler looks up the table row and the
 * bound adapter, then runs the adapter at once or inside a spawned task. The adapter, built by
 * CommandRegistry::bind, reads the managed states first, then lets read_args decode the payload
 * into the Call, and only then runs the body, which takes the values out by key. A task's answer
 * goes through MainThreadReply, so that it is delivered on the main thread. Exceptions thrown by
 * an adapter become error answers in run_adapter.
 */
#include "ipc/invoke.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace fennimar {
namespace {

// std::get throws std::bad_variant_access when the value is of another type. As take has compared
// the kinds, this happens when a required argument is taken a second time and its slot is already
// empty.
template <class T>
T get_as(ArgValue&& v) {
    return std::get<T>(std::move(v));
}

// An emptied slot looks the same as an argument that was not sent, so taking an optional argument
// twice gives nullopt the second time, without an exception.
template <class T>
std::optional<T> get_optional(ArgValue&& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return std::get<T>(std::move(v));
}

// Answers a task's call on the main thread, also when the task never answers.
class MainThreadReply {
  public:
    MainThreadReply(Responder responder, MainThread& main)
        : responder_(std::move(responder)), main_(&main) {}
    // The destructor also runs on the moved-from object, so this relies on a responder no longer
    // being pending once it has been moved away.
    MainThreadReply(MainThreadReply&& other) noexcept
        : responder_(std::move(other.responder_)), main_(other.main_) {}
    MainThreadReply(const MainThreadReply&) = delete;
    MainThreadReply& operator=(const MainThreadReply&) = delete;
    MainThreadReply& operator=(MainThreadReply&&) = delete;

    ~MainThreadReply() {
        // Given up unanswered: the responder's own rejection runs on the main thread.
        if (responder_.pending()) main_->post([r = std::move(responder_)]() mutable {});
    }

    void withdraw() { responder_.withdraw(); }

    // Responder and answer both move into the posted function, so it needs nothing from this
    // object and may run after the task has ended.
    void send(Answer answer) {
        if (!responder_.pending()) return;
        main_->post([r = std::move(responder_), a = std::move(answer)]() mutable {
            r.answer(std::move(a));
        });
    }

  private:
    Responder responder_;
    MainThread* main_;
};

// Turning exceptions into answers here keeps them from leaving the handler on the synchronous
// route, where the responder would otherwise be skipped. Both routes share this behaviour.
Answer run_adapter(const Adapter& adapter, Call& call, const Payload& payload) {
    try {
        return adapter(call, payload);
    } catch (const std::exception& e) {
        return Answer::error(command_failed_text(call.command(), e.what()));
    } catch (...) {
        return Answer::error(command_failed_text(call.command(), "unknown failure"));
    }
}

}  // namespace

// A wrong key or kind is a mismatch between body and table, not bad page input, so it throws. The
// kind must be the exact one: i64_or_null("id") fails for goal_get although a number was read,
// because the table says I64.
ArgValue Call::take(std::string_view key, ArgKind kind) {
    const auto args = spec_.args();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].key != key) continue;
        if (args[i].kind != kind) break;
        // Moves the value out and leaves the slot empty, which is why each argument can be taken
        // once.
        return std::exchange(values_[i], ArgValue{});
    }
    throw std::logic_error("command " + std::string(spec_.name) + " has no argument " +
                           std::string(key) + " of that kind");
}

std::int64_t Call::i64(std::string_view key) {
    return get_as<std::int64_t>(take(key, ArgKind::I64));
}
std::uint32_t Call::u32(std::string_view key) {
    return get_as<std::uint32_t>(take(key, ArgKind::U32));
}
std::uint64_t Call::u64(std::string_view key) {
    return get_as<std::uint64_t>(take(key, ArgKind::U64));
}
double Call::f64(std::string_view key) {
    return get_as<double>(take(key, ArgKind::F64));
}
bool Call::boolean(std::string_view key) {
    return get_as<bool>(take(key, ArgKind::Bool));
}
std::string Call::text(std::string_view key) {
    return get_as<std::string>(take(key, ArgKind::Text));
}
std::optional<std::string> Call::text_or_null(std::string_view key) {
    return get_optional<std::string>(take(key, ArgKind::TextOrNull));
}
std::optional<std::int64_t> Call::i64_or_null(std::string_view key) {
    return get_optional<std::int64_t>(take(key, ArgKind::I64OrNull));
}
std::optional<double> Call::f64_or_null(std::string_view key) {
    return get_optional<double>(take(key, ArgKind::F64OrNull));
}
std::vector<std::string> Call::texts(std::string_view key) {
    return get_as<std::vector<std::string>>(take(key, ArgKind::TextList));
}
std::optional<std::vector<std::string>> Call::texts_or_null(std::string_view key) {
    return get_optional<std::vector<std::string>>(take(key, ArgKind::TextListOrNull));
}
std::vector<std::int64_t> Call::i64s(std::string_view key) {
    return get_as<std::vector<std::int64_t>>(take(key, ArgKind::I64List));
}
DockSide Call::dock_side(std::string_view key) {
    return get_as<DockSide>(take(key, ArgKind::DockSide));
}
std::optional<DragSource> Call::drag_source_or_null(std::string_view key) {
    return get_optional<DragSource>(take(key, ArgKind::DragSourceOrNull));
}

// Values are stored at the index of their ArgSpec, and take depends on that pairing. Reading stops
// at the first refusal with the earlier slots already filled; the adapter then returns without
// running the body.
std::optional<std::string> Call::read_args(const Payload& payload) {
    const auto args = spec_.args();
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto value = arg_read(payload, spec_.name, args[i]);
        if (!value) return invalid_args_text(args[i].key, spec_.name, value.error());
        values_[i] = std::move(*value);
    }
    return std::nullopt;
}

// Counts only the states the command reads. For report_generate 0 is "db" and 1 is "reportCtx",
// while for report_cancel, which reads no Db, 0 is already "reportCtx". kApp has no key and is not
// counted; an `n` past the last state gives an empty view.
std::string_view Call::state_key(std::size_t n) const {
    std::size_t seen = 0;
    if (spec_.handles & kDb) {
        if (seen++ == n) return kDbKey;
    }
    if (spec_.handles & kReportCtx) {
        if (seen == n) return kReportCtxKey;
    }
    return {};
}

// Each refusal returns before the slot is touched, so a failed call changes nothing and the first
// binding of a name stays. Only the number of states is compared with the table; their types and
// order are up to the caller of bind.
bool CommandRegistry::add(std::string_view name, std::size_t state_count, Adapter adapter) {
    const CommandSpec* spec = command_find(name);
    if (spec == nullptr) return false;
    const std::size_t wanted =
        ((spec->handles & kDb) ? 1u : 0u) + ((spec->handles & kReportCtx) ? 1u : 0u);
    if (state_count != wanted) return false;
    auto& slot = adapters_[command_index(*spec)];
    if (slot) return false;
    slot = std::move(adapter);
    return true;
}

// The pointer leads into a vector that gets its full size at construction and is not resized
// afterwards, so it stays valid as long as the registry. Asynchronous tasks keep it beyond the
// handler's return.
const Adapter* CommandRegistry::adapter(const CommandSpec& spec) const {
    const auto& slot = adapters_[command_index(spec)];
    return slot ? &slot : nullptr;
}

bool CommandRegistry::bound(std::string_view name) const {
    const CommandSpec* spec = command_find(name);
    return spec != nullptr && adapter(*spec) != nullptr;
}

std::vector<std::string_view> CommandRegistry::bound_names() const {
    std::vector<std::string_view> names;
    for (const auto& spec : command_table()) {
        if (adapter(spec)) names.push_back(spec.name);
    }
    return names;
}

bool invoke_handler(const InvokeContext& app, const CommandRegistry& registry,
                    InvokeRequest&& request) {
    // Both lookups must come before anything is moved out of `request`, because after a false
    // return the caller still needs its command and responder.
    const CommandSpec* spec = command_find(request.command);
    if (spec == nullptr) return false;
    const Adapter* adapter = registry.adapter(*spec);
    if (adapter == nullptr) return false;

    if (spec->route == Route::Sync) {
        Call call(app, *spec, std::move(request.window));
        Answer answer = run_adapter(*adapter, call, request.payload);
        request.responder.answer(std::move(answer));
        return true;
    }

    // Nothing is read before the task runs; its answer goes back through the main thread.
    MainThreadReply reply(std::move(request.responder), app.main);
    try {
        // The task can outlive this call, so it takes over window, payload and reply and copies
        // `app`. The copy matters because Call stores a reference to its context, which here is
        // the one inside the lambda. `spec` and `adapter` can stay plain pointers, as the table
        // and the registry outlive the task.
        app.tasks.spawn("command " + std::string(spec->name),
                        [app, spec, adapter, window = std::move(request.window),
                         payload = std::move(request.payload),
                         reply = std::move(reply)](std::stop_token stop) mutable {
                            Call call(app, *spec, std::move(window));
                            // Has to precede the adapter, or the body would see a token that never
                            // reports a stop.
                            call.set_stop_token(std::move(stop));
                            Answer answer = run_adapter(*adapter, call, payload);
                            // Only the program's end stops a command: what the stopped call
                            // would say is news to no page.
                            if (call.stop_token().stop_requested()) return reply.withdraw();
                            reply.send(std::move(answer));
                        });
    } catch (const std::exception&) {
        // No thread: the reply, dropped with the task, rejects the call.
    }
    return true;
}

// std::move here is only a cast. When invoke_handler returns false it has moved nothing, so the
// command and responder can still be used for the not-found answer.
void invoke(const InvokeContext& app, const CommandRegistry& registry, InvokeRequest&& request) {
    if (invoke_handler(app, registry, std::move(request))) return;
    request.responder.answer(Answer::error(command_not_found_text(request.command)));
}

}  // namespace fennimar
