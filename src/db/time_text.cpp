/*
 * Converts between instants and the fixed-width UTC text used for stored times. Parsing goes
 * through parse_reason, which checks the shape first, then the digits, then the calendar and clock
 * ranges; time_parse turns its reason into a Corrupt error. Formatting works on whole seconds, and
 * the clock's finer time points are cut down before they reach it.
 */
#include "db/time_text.h"

#include <cstdio>
#include <optional>

#include "common/digits.h"

namespace fennimar {
namespace {

using namespace std::chrono;

// Why the text is not time text, or empty when it is; `out` holds the instant then.
std::string parse_reason(std::string_view s, Instant& out) {
    // The fixed positions read below all rely on this length.
    if (s.size() != 20) return "expected 20 characters in the form YYYY-MM-DDTHH:MM:SSZ";
    static constexpr struct {
        size_t pos;
        char c;
    } seps[] = {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}, {19, 'Z'}};
    for (auto [pos, c] : seps) {
        if (s[pos] != c) {
            return std::string("expected '") + c + "' at position " + std::to_string(pos);
        }
    }
    auto y = fixed_digits(s, 0, 4), mo = fixed_digits(s, 5, 2), d = fixed_digits(s, 8, 2);
    auto h = fixed_digits(s, 11, 2), mi = fixed_digits(s, 14, 2), se = fixed_digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se) return "expected digits in every field";
    year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                        day{static_cast<unsigned>(*d)}};
    // Without this check sys_days would turn 2023-02-29 into 1 March.
    if (!date.ok()) return "no such calendar date";
    // A leap second written as :60 is refused as well.
    if (*h > 23 || *mi > 59 || *se > 59) return "time of day out of range";
    out = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*se};
    return {};
}

}  // namespace

Instant time_now() {
    return floor<seconds>(system_clock::now());
}

std::string time_format(system_clock::time_point t) {
    // floor goes to the earlier second even before 1970, where a plain duration_cast would go
    // toward zero.
    return time_format(floor<seconds>(t));
}

std::string time_format(Instant secs) {
    // For 2024-03-01T08:05:09Z this is midnight of 1 March; the remaining 29109 seconds split into
    // 8, 5 and 9.
    auto day_start = floor<days>(secs);
    year_month_day date{day_start};
    hh_mm_ss tod{secs - day_start};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                  static_cast<int>(tod.seconds().count()));
    return buf;
}

Result<Instant, DbError> time_parse(std::string_view text) {
    Instant out;
    std::string reason = parse_reason(text, out);
    // An empty reason means success, and only then has out been set.
    if (!reason.empty()) {
        return fail(db_error_corrupt("非法时间戳 " + std::string(text) + ": " + reason));
    }
    return out;
}

}  // namespace fennimar
