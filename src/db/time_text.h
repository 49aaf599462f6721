#pragma once
// Time text: every stored instant as UTC "%Y-%m-%dT%H:%M:%SZ" (20 characters, whole seconds).
// Equal width and zone make text order equal time order, so queries compare the texts.

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/error.h"

namespace fennimar {

using Instant = std::chrono::sys_seconds;

// The current UTC instant, cut to the whole second.
Instant time_now();
// "2024-03-01T08:05:09Z"; a fraction of a second is dropped, never rounded up.
std::string time_format(std::chrono::system_clock::time_point t);
// The same for whole seconds, over every year time text can hold (0000..9999), far beyond the
// clock's nanosecond range.
std::string time_format(Instant t);
// The exact form time_format writes, read as UTC; else Corrupt "非法时间戳 {text}: {reason}".
Result<Instant, DbError> time_parse(std::string_view text);

}  // namespace fennimar
