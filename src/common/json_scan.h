#pragma once
// The one strict reader of JSON text that comes from outside (model answers, streamed events,
// sync answers): blanks, strings with their escapes and surrogate pairs, numbers, literals, and
// whole values, with the size of the text, the nesting depth and raw control characters checked
// as the bytes are read, before anything recurses into them or copies them. Readers of records
// are built on it and keep their own error texts: a fault says what went wrong and where, and
// each reader words it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennimar {

enum class JsonFault : std::uint8_t {
    TooLarge,             // the text is longer than the reader accepts (at 0)
    TooDeep,              // a container opens deeper than the limit (at: its bracket)
    EndOfText,            // the text ends inside a string (at: the end)
    ControlCharacter,     // a raw control character inside a string (at: that byte)
    InvalidUtf8,          // a string's bytes are not UTF-8 (at: the end of the run that holds them)
    InvalidEscape,        // a backslash before anything else (at: the byte after the backslash)
    InvalidHexEscape,     // "\u" without four hex digits (at: the first of the four)
    LoneLowSurrogate,     // a low surrogate first (at: after its escape)
    MissingLowSurrogate,  // a high surrogate not followed by "\u" (at: after its escape)
    InvalidLowSurrogate,  // a high surrogate followed by an escape of no low one (at: after that)
    DigitExpected,        // a number, or a value, without the digit it needs (at: where it belongs)
    InvalidLiteral,       // not true, false or null (at: the literal's first byte)
    NumberOutOfRange,     // a number too large for a double (at: after it)
    NameExpected,         // an object member without a quoted name (at: the byte found)
    ColonExpected,        // a member name without ":" after it (at: the byte found)
    ObjectEndExpected,    // neither "," nor "}" after a member (at: the byte found)
    ArrayEndExpected,     // neither "," nor "]" after an element (at: the byte found)
    TrailingText,         // more than blanks after the value (at: the first byte)
};

// Which part of a number lacks its digit.
enum class JsonNumberPart : std::uint8_t { Integer, Fraction, Exponent };

struct JsonScanError {
    JsonFault fault = JsonFault::EndOfText;
    std::size_t at = 0;
    JsonNumberPart part = JsonNumberPart::Integer;  // with DigitExpected
};

template <class T>
using JsonScan = Result<T, JsonScanError>;

struct JsonLimits {
    std::size_t max_depth = 64;  // containers open at once
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
    bool utf8 = false;  // strings must hold UTF-8 (text already made valid need not be checked)
};

// A number as written: the text (sign, digits, fraction, exponent) and whether it is whole.
struct JsonNumber {
    std::string_view text;
    bool integer = true;
};

class JsonScanner {
  public:
    JsonScanner(std::string_view text, JsonLimits limits) : text_(text), limits_(limits) {}

    std::string_view text() const { return text_; }
    std::size_t pos() const { return pos_; }
    const JsonLimits& limits() const { return limits_; }

    // TooLarge when the text is over the size limit.
    JsonScan<void> check_size() const;
    // Skips blanks; the next byte, or none at the end.
    std::optional<char> peek();
    void advance() { ++pos_; }
    // Whether only blanks are left.
    bool at_end() { return !peek(); }

    // A container opening at the cursor at nesting `depth` (1: the outermost): TooDeep past the
    // limit.
    JsonScan<void> enter(std::size_t depth) const;

    // The string at the cursor (on its opening quote), decoded; the cursor ends after it.
    JsonScan<std::string> string();
    // The number at the cursor, checked against the grammar only.
    JsonScan<JsonNumber> number();
    // The literal `word` at the cursor; InvalidLiteral at its first byte otherwise.
    JsonScan<void> literal(std::string_view word);

  private:
    JsonScan<char32_t> hex4(std::size_t at) const;

    std::string_view text_;
    JsonLimits limits_;
    std::size_t pos_ = 0;
};

// --- values ------------------------------------------------------------------------------------

// The number as a whole number of that type, when it is written as one and fits.
std::optional<std::int64_t> json_int64(const JsonNumber& n);
std::optional<std::uint64_t> json_uint64(const JsonNumber& n);
// The number as a double: too small is (nearly) zero, too large (not finite) is none.
std::optional<double> json_double(const JsonNumber& n);

// One value at the cursor as a value of J (a nlohmann JSON type), inside `depth` open
// containers; a member named twice keeps its last value.
template <class J>
JsonScan<J> json_value_read(JsonScanner& in, std::size_t depth);

// A whole text as one value of J, nothing but blanks around it.
template <class J>
JsonScan<J> json_text_read(std::string_view text, JsonLimits limits) {
    JsonScanner in(text, limits);
    FM_TRY_VOID(in.check_size());
    J value = FM_TRY(json_value_read<J>(in, 0));
    if (!in.at_end()) return fail(JsonScanError{JsonFault::TrailingText, in.pos()});
    return value;
}

// The members or elements of the object or array opening at the cursor at nesting `depth`:
// `item()` reads one (an object's name, colon and value), and after each comes "," or `close`;
// `otherwise` is the fault of anything else there.
template <class Item>
JsonScan<void> json_items(JsonScanner& in, std::size_t depth, char close, JsonFault otherwise, Item item) {
    FM_TRY_VOID(in.enter(depth));
    in.advance();
    if (in.peek() == close) {
        in.advance();
        return {};
    }
    for (;;) {
        FM_TRY_VOID(item());
        const auto next = in.peek();
        if (next == ',') {
            in.advance();
            continue;
        }
        if (next != close) return fail(JsonScanError{otherwise, in.pos()});
        in.advance();
        return {};
    }
}

// An object member's name and the colon after it.
JsonScan<std::string> json_member_name(JsonScanner& in);

template <class J>
JsonScan<J> json_value_read(JsonScanner& in, std::size_t depth) {
    const auto c = in.peek();
    switch (c.value_or('\0')) {
        case '{': {
            J obj = J::object();
            FM_TRY_VOID(json_items(in, depth + 1, '}', JsonFault::ObjectEndExpected, [&]() -> JsonScan<void> {
                std::string key = FM_TRY(json_member_name(in));
                obj[std::move(key)] = FM_TRY(json_value_read<J>(in, depth + 1));
                return {};
            }));
            return obj;
        }
        case '[': {
            J arr = J::array();
            FM_TRY_VOID(json_items(in, depth + 1, ']', JsonFault::ArrayEndExpected, [&]() -> JsonScan<void> {
                arr.push_back(FM_TRY(json_value_read<J>(in, depth + 1)));
                return {};
            }));
            return arr;
        }
        case '"': return J(FM_TRY(in.string()));
        case 't': FM_TRY_VOID(in.literal("true")); return J(true);
        case 'f': FM_TRY_VOID(in.literal("false")); return J(false);
        case 'n': FM_TRY_VOID(in.literal("null")); return J(nullptr);
        default: break;
    }
    // As a JSON value reads a number: a whole one that fits 64 bits stays whole, signed first.
    const JsonNumber n = FM_TRY(in.number());
    if (n.integer) {
        if (const auto v = json_int64(n)) return J(*v);
        if (const auto v = json_uint64(n)) return J(*v);
    }
    const auto d = json_double(n);
    if (!d) return fail(JsonScanError{JsonFault::NumberOutOfRange, in.pos()});
    return J(*d);
}

}  // namespace fennimar
