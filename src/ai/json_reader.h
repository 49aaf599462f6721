#pragma once
// A strict reader for JSON that comes from outside (model answers, streamed events, the model's
// structured reply), read straight into records on the common reader (common/json_scan.h): the whole text is one value with only blanks
// around it; members come in any order; unknown members are skipped whatever they hold; a known
// member given twice is an error; a wrong type anywhere is an error. Every error text reads
// "{message} at line {line} column {column}", the column counting bytes of that line, so the
// position a user sees points into the text the service sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_scan.h"
#include "common/result.h"

namespace fennimar {

// Nesting of anything a model service sends (an answer, a streamed event, the model's structured
// reply) beyond this is malformed; nothing recurses into it.
inline constexpr std::size_t kLlmJsonDepthLimit = 64;

struct JsonReadError {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 0;
    // "{message} at line {line} column {column}".
    std::string text() const;
};

template <class T>
using JsonRead = Result<T, JsonReadError>;

class JsonCursor {
  public:
    explicit JsonCursor(std::string_view text);

    // An error at the position after the bytes read so far.
    JsonReadError error(std::string message) const;
    // An error at the position that includes the next byte (the one that was looked at).
    JsonReadError peek_error(std::string message) const;

    // Skips blanks; the next byte, or none at the end of the text.
    std::optional<char> peek();

    // The value at the cursor as text; anything else is "invalid type: ..., expected {expected}".
    JsonRead<std::string> read_string(std::string_view expected = "a string");
    JsonRead<std::uint32_t> read_u32();
    // Consumes a null and answers true; anything else is left unread.
    JsonRead<bool> take_null();
    // Reads and drops one value of any kind.
    JsonRead<void> skip_value();

    // Reads an object with the given member names: `member(i)` reads the value of fields[i];
    // unknown members are skipped. `seen` receives which fields were present. On a missing
    // required field the caller calls missing_field() right after this returned.
    template <class Member>
    JsonRead<void> read_struct(std::string_view struct_name, std::span<const std::string_view> fields,
                               std::vector<bool>& seen, Member member);
    // Reads a list: `element()` reads one element at the cursor.
    template <class Element>
    JsonRead<void> read_seq(std::string_view expected, Element element);

    JsonReadError missing_field(std::string_view name) const;
    // After the top-level value: only blanks may follow.
    JsonRead<void> finish();

    // The "invalid type: {found}, expected {expected}" error for the value at the cursor.
    JsonReadError invalid_type(std::string_view expected);

  private:
    JsonRead<void> begin_struct(std::string_view struct_name);
    // The next member's key, or none at the closing brace (consumed then).
    JsonRead<std::optional<std::string>> next_key(bool& first);
    JsonRead<void> member_colon();
    JsonRead<bool> seq_begin(std::string_view expected);
    JsonRead<bool> seq_has_next(bool& first);
    JsonRead<void> seq_end();

    JsonRead<std::string> parse_string();  // at the opening quote
    JsonRead<void> parse_ident(std::string_view word);  // at its first byte
    // A number at the cursor: its text form for messages and what it reads as.
    struct Number {
        enum Kind { Unsigned, Signed, Float } kind = Unsigned;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    JsonRead<Number> parse_number();
    // Skips the value at the cursor, which sits `depth` levels deep.
    JsonRead<void> skip_depth(std::size_t depth);

    JsonReadError error_at(std::size_t index, std::string message) const;
    // The common reader's fault in this reader's words.
    JsonReadError described(const JsonScanError& e) const;
    template <class T>
    JsonRead<T> described(JsonScan<T> r) const {
        if (!r) return fail(described(r.error()));
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*r);
        }
    }

    JsonScanner in_;
    std::size_t depth_ = 0;
};

// --- templates ---------------------------------------------------------------------------------

template <class Member>
JsonRead<void> JsonCursor::read_struct(std::string_view struct_name,
                                       std::span<const std::string_view> fields,
                                       std::vector<bool>& seen, Member member) {
    seen.assign(fields.size(), false);
    FM_TRY_VOID(begin_struct(struct_name));
    bool first = true;
    for (;;) {
        auto key = FM_TRY(next_key(first));
        if (!key) break;
        std::size_t found = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == *key) found = i;
        }
        if (found == fields.size()) {
            FM_TRY_VOID(member_colon());
            FM_TRY_VOID(skip_value());
            continue;
        }
        if (seen[found]) return fail(error("duplicate field `" + *key + "`"));
        seen[found] = true;
        FM_TRY_VOID(member_colon());
        FM_TRY_VOID(member(found));
    }
    --depth_;
    return {};
}

template <class Element>
JsonRead<void> JsonCursor::read_seq(std::string_view expected, Element element) {
    if (!FM_TRY(seq_begin(expected))) return fail(invalid_type(expected));
    bool first = true;
    while (FM_TRY(seq_has_next(first))) FM_TRY_VOID(element());
    return seq_end();
}

}  // namespace fennimar
