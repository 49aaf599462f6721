/*
 * Only words the refusal; it measures nothing, so callers compare lengths first.
 */
#include "db/text_limits.h"

namespace fennimar {

std::string text_too_long(std::string_view what, std::size_t max_chars) {
    return std::string(what) + "不能超过 " + std::to_string(max_chars) + " 字";
}

}  // namespace fennimar
