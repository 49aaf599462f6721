#pragma once
// Reading one argument of a command from the page's payload, with the refusal texts the pages
// show. Every reader names the command and the key in its text.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "ipc/arg_enums.h"
#include "ipc/command_table.h"

namespace fennimar {

// One decoded argument; monostate is an optional argument that was absent or null.
using ArgValue = std::variant<std::monostate, std::int64_t, std::uint32_t, std::uint64_t, double,
                              bool, std::string, std::vector<std::string>,
                              std::vector<std::int64_t>, DockSide, DragSource>;

// What a page sent: normally a JSON value; raw bytes are possible on the wire but no page
// sends them.
struct Payload {
    nlohmann::json json = nlohmann::json::object();
    bool bytes = false;
};

// Reads the member `spec.key`; on refusal the reader's own text (not yet wrapped).
Result<ArgValue> arg_read(const Payload& payload, std::string_view command, const ArgSpec& spec);

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
// The refusal of a managed state that start-up did not register.
std::string state_not_managed_text(std::string_view key, std::string_view command);
// "Command {} not found", the name as sent.
std::string command_not_found_text(std::string_view name);

// How a refusal shows the value it found: "null", "boolean `true`", "integer `-1`",
// "floating point `7.5`", "string \"x\"", "sequence", "map".
std::string found_value_text(const nlohmann::json& value);

}  // namespace fennimar
