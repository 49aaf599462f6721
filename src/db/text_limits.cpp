#include "db/text_limits.h"

namespace fennimar {
namespace {

bool continues(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t text_chars(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) n += continues(c) ? 0 : 1;
    return n;
}

std::string text_cut(std::string text, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continues(text[i])) continue;
        if (seen == max_chars) {
            text.resize(i);
            break;
        }
        ++seen;
    }
    return text;
}

std::string text_too_long(std::string_view what, std::size_t max_chars) {
    return std::string(what) + "不能超过 " + std::to_string(max_chars) + " 字";
}

}  // namespace fennimar
