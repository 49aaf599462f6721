/*
 * Converts between UTF-8 and UTF-16 and measures or cuts UTF-8 text, with three levels of
 * strictness. utf8_valid, utf16_length and utf8_to_utf16 go through next_code_point and give up at
 * the first ill-formed sequence; utf16_to_utf8 likewise refuses unpaired surrogates. utf8_lossy
 * has its own scan, because it must know how many bytes a broken sequence covers. utf8_char_count
 * and first_chars look at byte patterns without validating, so their results are meant for
 * well-formed text.
 */
#include "common/utf8.h"

#include <algorithm>

namespace fennimar {
namespace {

// Decodes the code point at s[i] and advances i; none for any ill-formed sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp;
    // Smallest code point that needs this length; a lower result is an overlong form. C0 A0
    // decodes to 0x20, below 0x80, and is refused.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // i + extra is the index of the last byte needed, so equality with the size already means a
    // truncated sequence.
    if (i + extra >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Also refuses surrogates, which UTF-8 may not carry: ED A0 80 would give 0xD800. `i` moves
    // only after this check, so a failure leaves it at the bad sequence.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += extra + 1;
    return cp;
}

}  // namespace

bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (!next_code_point(s, i)) return false;
    }
    return true;
}

std::optional<std::size_t> utf16_length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto cp = next_code_point(s, i);
        if (!cp) return std::nullopt;
        // Code points from 0x10000 up take a surrogate pair in UTF-16.
        n += *cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        auto cp = next_code_point(s, i);
        if (!cp) return std::nullopt;
        if (*cp >= 0x10000) {
            // For U+1F600, v is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
            // 0x200, give DE00.
            char32_t v = *cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(*cp);
        }
    }
    return out;
}

// Does not check `cp`: a surrogate or a value above 0x10FFFF would be written as ill-formed UTF-8,
// so the caller must rule them out. U+20AC takes the three-byte branch and becomes E2 82 AC.
void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::string> utf16_to_utf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must be followed directly by a low one; at the end of the text it
            // is an error too.
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return std::nullopt;
            // Reverses the split in utf8_to_utf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra ++i skips the low half, which would otherwise be refused as
            // unpaired.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        utf8_append(out, cp);
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // A starting size, not a bound: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    const auto cont = [&](std::size_t k) {
        return k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
    };
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Length of the well-formed sequence at i, or of its longest valid prefix (replaced
        // by one U+FFFD, as the maximal-subpart rule asks).
        std::size_t len = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
        }
        // Stray continuation bytes, C0, C1 and F5 to FF can start no sequence, so each is replaced
        // alone.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t valid = 1;
        for (std::size_t k = 1; k < len; ++k) {
            if (!cont(i + k)) break;
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            // The second byte has narrower limits after four lead bytes: E0 and F0 would otherwise
            // allow overlong forms, ED surrogates, and F4 values above 0x10FFFF.
            if (k == 1) {
                if (c == 0xE0 && b < 0xA0) break;
                if (c == 0xED && b > 0x9F) break;
                if (c == 0xF0 && b < 0x90) break;
                if (c == 0xF4 && b > 0x8F) break;
            }
            ++valid;
        }
        if (valid == len) {
            out.append(bytes.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // Advances past the valid prefix alone, so the byte that broke it is read afresh: E2 82 41
        // gives one U+FFFD and then "A", while ED A0 80 gives three U+FFFD.
        i += valid;
    }
    return out;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Counts the bytes that are not continuation bytes, one per character in well-formed text.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string first_chars(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < limit) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the step, so a cut never splits a well-formed character: of
        // "é€a", limit 2 keeps 2 + 3 = 5 bytes. A truncated last character can push `i` past the
        // end.
        std::size_t len = 1;
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        i += len;
        ++count;
    }
    return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace fennimar
