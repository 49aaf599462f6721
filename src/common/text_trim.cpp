/*
 * Trims by decoding UTF-8 at both ends of the text. space_at measures a white-space character from
 * its first byte, so the front loop steps by its result, while the back loop first has
 * char_start_before find where the last character begins. The list and optional variants build on
 * text_trim and drop what comes out empty.
 */
#include "common/text_trim.h"

#include <cstdint>

namespace fennimar {
namespace {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Length in bytes of the white-space character that starts at `pos`, or 0. Malformed
// sequences are never white space, so they are kept as they are.
std::size_t space_at(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
    std::size_t len = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
    } else {
        return 0;  // no white space needs four bytes
    }
    // A sequence cut off by the end of the text is kept.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E3 80 80 goes 0x3, 0xC0, 0x3000, the ideographic
        // space.
        c = (c << 6) | (b & 0x3F);
    }
    return is_white_space(c) ? len : 0;
}

// Start of the UTF-8 character that ends just before `end`.
std::size_t char_start_before(std::string_view s, std::size_t end) {
    // Needs `end` > 0. Goes back three bytes at most, the longest white space; inside a four-byte
    // character it lands on a continuation byte, which space_at answers with 0.
    std::size_t p = end - 1;
    while (p > 0 && end - p < 3 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    return p;
}

}  // namespace

std::string text_trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = char_start_before(text, end);
        // The character must fill the gap exactly: in "a", 0x20, 0x80 the start found is the
        // space, but its length 1 is not 2, so the stray byte stays. `start` can fall before
        // `begin` when stray continuation bytes follow trimmed leading space.
        if (start < begin || space_at(text, start) != end - start) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> optional_text_trim(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = text_trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::vector<std::string> todo_texts_clean_limited(std::vector<std::string> texts,
                                                  std::size_t limit) {
    std::vector<std::string> kept;
    for (const std::string& text : texts) {
        // Tested before trimming, and blank texts do not count: " a ", "", "b", "c" with limit 2
        // gives "a", "b".
        if (kept.size() >= limit) break;
        std::string trimmed = text_trim(text);
        if (!trimmed.empty()) kept.push_back(std::move(trimmed));
    }
    return kept;
}

std::vector<std::string> todo_texts_clean(std::vector<std::string> texts) {
    return todo_texts_clean_limited(std::move(texts), SIZE_MAX);
}

}  // namespace fennimar
