#pragma once
// The text of a sync server's answer read into its envelope in one pass, nested no deeper than
// kWireDepthLimit; a pull page's records (the `records` member of the envelope's `data` object)
// are read straight into RemoteRecords, without a JSON value of the whole page first.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sync/wire_records.h"

namespace fennimar {

struct PullAnswer {
    // The envelope as a JSON value, its data object without `records`.
    WireJson envelope;
    // What `records` held, read as remote_records_from_value reads it: none when the data
    // object had no such member (or there was no data object).
    std::optional<Result<std::vector<RemoteRecord>>> records;
};

// Fails with a description of the first place where the text is not JSON, or nests too deep.
// A member named twice keeps its last value, as in a parsed JSON value.
Result<PullAnswer> pull_answer_read(std::string_view text);

}  // namespace fennimar
