#pragma once
// The command set as data: every command the pages may invoke, its route, the handles it reads
// and its arguments in reading order. The handler, the adapters and the tests all read this table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace fennimar {

enum class Route : std::uint8_t { Sync, Async };

// The kinds of argument the pages send.
enum class ArgKind : std::uint8_t {
    I64,
    U32,
    U64,
    F64,
    Bool,
    Text,
    TextOrNull,
    I64OrNull,
    F64OrNull,
    TextList,
    TextListOrNull,
    I64List,
    DockSide,
    DragSourceOrNull,
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// Handles are always read in this order, before any payload member: app, Db, ReportCtx.
enum Handles : std::uint8_t {
    kNoHandles = 0,
    kApp = 1,
    kDb = 2,
    kReportCtx = 4,
};
constexpr Handles operator|(Handles a, Handles b) {
    return static_cast<Handles>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

inline constexpr std::size_t kMaxArgs = 6;

struct CommandSpec {
    std::string_view name;
    Route route = Route::Sync;
    Handles handles = kNoHandles;
    std::array<ArgSpec, kMaxArgs> arg_storage{};
    std::size_t arg_count = 0;

    constexpr CommandSpec(std::string_view n, Route r, Handles h, std::initializer_list<ArgSpec> a)
        : name(n), route(r), handles(h) {
        for (const auto& spec : a) arg_storage[arg_count++] = spec;
    }
    constexpr std::span<const ArgSpec> args() const { return {arg_storage.data(), arg_count}; }
};

// All 87 commands, in the protocol's order.
std::span<const CommandSpec> command_table();

// The command named exactly `name` (case-sensitive, whole name), or null.
const CommandSpec* command_find(std::string_view name);

// Position of a command in command_table().
std::size_t command_index(const CommandSpec& spec);

// The keys of the managed states, as the refusal text names them.
inline constexpr std::string_view kDbKey = "db";
inline constexpr std::string_view kReportCtxKey = "reportCtx";

}  // namespace fennimar
