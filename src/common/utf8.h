#pragma once
// UTF-8 checks and conversions shared by the data store, the credential store and the JSON readers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fennimar {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_valid(std::string_view s);
// Number of UTF-16 code units the text takes (2 for a character outside the BMP); none when not
// UTF-8.
std::optional<std::size_t> utf16_length(std::string_view s);
// The text as UTF-16 code units; none when the input is not UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view s);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void utf8_append(std::string& out, char32_t cp);
// UTF-16 code units back to UTF-8; none for an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view s);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one for each maximal
// subpart), as text from outside is read.
std::string utf8_lossy(std::string_view bytes);
// Characters of UTF-8 text: every byte that is not a continuation byte.
std::size_t utf8_char_count(std::string_view text);
// The first `limit` Unicode scalar values of valid UTF-8.
std::string first_chars(std::string_view text, std::size_t limit);

}  // namespace fennimar
