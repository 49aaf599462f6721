#include "common/float_text.h"

#include <charconv>
#include <cmath>

namespace fennimar {

std::string float_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Room for the longest fixed form: 309 integral digits, or 1074 fractional ones.
    char buf[1100];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace fennimar
