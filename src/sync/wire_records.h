#pragma once
// One synchronised row on the wire: what is pushed (PushRecord) and what is pulled and parked
// (RemoteRecord), with their JSON forms and strict readers. Keeps no state, touches no table.
//
// Generic JSON values here are WireJson: object members ordered by name in byte order, which
// is what the server and the stored orphan texts expect.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_scan.h"
#include "common/result.h"

namespace fennimar {

using WireJson = nlohmann::json;

// Records nest no deeper than this, as every JSON text from outside: copying and writing a
// value recurse once per level. A deeper record fails its reading.
inline constexpr std::size_t kWireDepthLimit = 64;

namespace sync_kind {
inline constexpr std::string_view kGoal = "goal";
inline constexpr std::string_view kProgress = "progress";
inline constexpr std::string_view kTodo = "todo";
}  // namespace sync_kind

struct RemoteRecord {
    std::string id;
    std::string kind;  // any text; the merge ignores unknown kinds
    std::optional<WireJson> payload;
    std::string updated_at;
    bool deleted = false;
};

struct PushRecord {
    std::string id;
    std::string kind;
    std::optional<WireJson> payload;  // present exactly for a live row
    std::string updated_at;
    bool deleted = false;
    std::int64_t row_id = 0;  // local id, for the sync marks; never sent
};

// {deleted, id, kind, payload?, updated_at}: no payload member at all for a deleted row.
WireJson push_record_serialize(const PushRecord& r);
WireJson push_records_to_value(const std::vector<PushRecord>& records);

// The records of a pull page, whole or not at all: the first bad element's reading error. The
// payloads are moved out of the value given. A record nested deeper than kWireDepthLimit is a
// bad element.
Result<std::vector<RemoteRecord>> remote_records_from_value(WireJson value);
Result<RemoteRecord> remote_record_from_value(WireJson value);
// One record from stored text; a member named twice fails it.
Result<RemoteRecord> remote_record_from_str(std::string_view text);
// Compact text with members id, kind, payload (null when none), updated_at, deleted.
std::string remote_record_to_str(const RemoteRecord& r);

// The reading error of a value of the wrong type: "invalid type: {what it is}, expected
// {expected}".
std::string wire_invalid_type(const WireJson& value, std::string_view expected);

// How sync text from outside is read (answers, stored records): nested no deeper than
// kWireDepthLimit, strings in UTF-8, at most `max_bytes` long.
JsonLimits wire_json_limits(std::size_t max_bytes);
// Where and why such a text does not read: "{what} at byte {offset}".
std::string wire_json_error_text(const JsonScanError& e, std::string_view text);

// Compact UTF-8, escaping only the quotation mark, the backslash and control characters.
std::string wire_dump(const WireJson& value);

}  // namespace fennimar
