/*
 * Finds a word in source text, checks that it stands alone as an identifier, skips the allowed
 * filler and copies out the quoted text behind it. A match that fails a check is dropped and the
 * search resumes one character further on.
 */
#include "support/source_scan.h"

#include <cctype>

namespace fennimar::test {
namespace {

bool ident_char(char c) {
    // The cast matters for UTF-8 text: a negative char is undefined input to isalnum.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

}  // namespace

std::vector<std::string> quoted_after(std::string_view text, std::string_view word,
                                      std::string_view between) {
    std::vector<std::string> out;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        if (at > 0 && ident_char(text[at - 1])) continue;
        size_t i = at + word.size();
        if (i < text.size() && ident_char(text[i])) continue;
        while (i < text.size() &&
               (std::isspace(static_cast<unsigned char>(text[i])) || between.find(text[i]) != std::string_view::npos)) {
            ++i;
        }
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        const size_t end = text.find(text[i], i + 1);
        if (end == std::string_view::npos) continue;
        const std::string_view inner = text.substr(i + 1, end - i - 1);
        // An escaped quote would end the text early, so texts with a backslash are left out.
        if (inner.find('\\') != std::string_view::npos || inner.find('\n') != std::string_view::npos) continue;
        out.emplace_back(inner);
    }
    return out;
}

}  // namespace fennimar::test
