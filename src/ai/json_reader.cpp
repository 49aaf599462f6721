/*
 * Walks one JSON text from front to back and hands values straight to the caller, without building
 * a tree. The record and list loops in the header drive it: they open a struct or list, ask for
 * each key or element, let the caller's callback read the value, and finish() then confirms that
 * nothing but blanks is left. The scanner's position is the state all steps share, so each one
 * relies on the previous one having stopped exactly behind what it read. depth_ counts the open
 * records and bounds nesting. The first error ends the read and carries a line and column.
 */
#include "ai/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/float_text.h"
#include "common/quote.h"
#include "common/utf8.h"

namespace fennimar {
namespace {

// Deeper nesting is refused rather than recursed into. The text has been made valid UTF-8
// before it is read, and its size is bounded by the cap of the answer that carried it.
constexpr JsonLimits kLimits{.max_depth = kLlmJsonDepthLimit};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

JsonCursor::JsonCursor(std::string_view text) : in_(text, kLimits) {}

// Rewords the scanner's fault and moves its position to the byte the message is about. The `+ 1`
// cases count the offending byte in, so the column points at it, counting from 1.
JsonReadError JsonCursor::described(const JsonScanError& e) const {
    const std::string_view text = in_.text();
    // The first byte from `from` on that breaks `ok`: "{message}" just after it, or the EOF
    // error when the text ends first.
    const auto first_bad = [&](std::size_t from, std::size_t width, auto ok, const char* message,
                               const char* eof) -> JsonReadError {
        for (std::size_t i = from; i < from + width; ++i) {
            if (i >= text.size()) return error_at(text.size(), eof);
            if (!ok(i)) return error_at(i + 1, message);
        }
        return error_at(from + width, message);
    };
    switch (e.fault) {
        case JsonFault::TooDeep: return error_at(e.at + 1, "recursion limit exceeded");
        case JsonFault::EndOfText: return error_at(text.size(), "EOF while parsing a string");
        case JsonFault::ControlCharacter:
            return error_at(e.at + 1, "control character (\\u0000-\\u001F) found while parsing a string");
        case JsonFault::TooLarge:
        case JsonFault::InvalidUtf8: break;  // not asked of the reader here
        case JsonFault::InvalidEscape: return error_at(e.at + 1, "invalid escape");
        case JsonFault::InvalidHexEscape:
            return first_bad(e.at, 4, [&](std::size_t i) { return is_hex(text[i]); }, "invalid escape",
                             "EOF while parsing a string");
        case JsonFault::LoneLowSurrogate:
        case JsonFault::InvalidLowSurrogate: return error_at(e.at, "lone leading surrogate in hex escape");
        case JsonFault::MissingLowSurrogate: return error_at(e.at, "unexpected end of hex escape");
        case JsonFault::DigitExpected:
            // A text that stops right after a minus sign is cut short, while `-x` is a malformed
            // number placed at the x.
            if (e.at >= text.size()) return error_at(text.size(), "EOF while parsing a value");
            return error_at(e.at + 1, "invalid number");
        case JsonFault::InvalidLiteral: break;  // parse_ident words it, knowing the word
        case JsonFault::NumberOutOfRange: return error_at(e.at, "number out of range");
        case JsonFault::NameExpected: return error_at(e.at + 1, "key must be a string");
        case JsonFault::ColonExpected: return error_at(e.at + 1, "expected `:`");
        case JsonFault::ObjectEndExpected: return error_at(e.at + 1, "expected `,` or `}`");
        case JsonFault::ArrayEndExpected: return error_at(e.at + 1, "expected `,` or `]`");
        case JsonFault::TrailingText: return error_at(e.at + 1, "trailing characters");
    }
    // Reached by the faults that break out of the switch, so even those still produce an error
    // with a position.
    return error_at(e.at, "expected value");
}

std::string JsonReadError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonReadError JsonCursor::error_at(std::size_t index, std::string message) const {
    const std::string_view text = in_.text();
    const std::string_view before = text.substr(0, index);
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    JsonReadError e;
    e.message = std::move(message);
    e.line = 1;
    // Stops at the start of the current line, which takes in the line feed that ended the previous
    // one.
    for (std::size_t i = 0; i < line_start; ++i) {
        if (text[i] == '\n') ++e.line;
    }
    e.column = index - line_start;
    return e;
}

JsonReadError JsonCursor::error(std::string message) const {
    return error_at(in_.pos(), std::move(message));
}

JsonReadError JsonCursor::peek_error(std::string message) const {
    // Clamped so that at the end of the text, where there is no next byte, the column does not run
    // past the last one.
    return error_at(std::min(in_.text().size(), in_.pos() + 1), std::move(message));
}

std::optional<char> JsonCursor::peek() {
    return in_.peek();
}

// Callers have already matched the first byte, which is why the search for the difference starts
// at 1. For `nulx` it stops at k = 3 and reports column 4; for `nul` at the end of the text it
// reports EOF.
JsonRead<void> JsonCursor::parse_ident(std::string_view word) {
    const std::size_t start = in_.pos();
    if (in_.literal(word)) return {};
    // Told at the first byte that differs, or at the end when the text stops inside the word.
    const std::string_view text = in_.text();
    for (std::size_t k = 1; k < word.size(); ++k) {
        if (start + k >= text.size()) return fail(error_at(text.size(), "EOF while parsing a value"));
        if (text[start + k] != word[k]) return fail(error_at(start + k + 1, "expected ident"));
    }
    return fail(error_at(start + 1, "expected ident"));
}

JsonRead<std::string> JsonCursor::parse_string() {
    return described(in_.string());
}

JsonRead<JsonCursor::Number> JsonCursor::parse_number() {
    const JsonNumber written = FM_TRY(described(in_.number()));
    // A leading zero before more digits is no number.
    const std::string_view digits = written.text.starts_with('-') ? written.text.substr(1) : written.text;
    // In `01` the scanner takes only the 0 and the 1 is still waiting. The sign was dropped above,
    // so `-01` is refused as well, while `0.5` passes because its text is longer than "0".
    if (digits == "0" && in_.pos() < in_.text().size() && is_digit(in_.text()[in_.pos()])) {
        return fail(peek_error("invalid number"));
    }
    Number n;
    // The sign picks the kind: 5 becomes Unsigned, -5 Signed. An integer that does not fit, such
    // as 18446744073709551616, falls through and is read as a double, losing exactness.
    if (written.integer) {
        if (written.text.starts_with('-')) {
            if (const auto v = json_int64(written)) {
                n.kind = Number::Signed;
                n.i = *v;
                return n;
            }
        } else if (const auto v = json_uint64(written)) {
            n.kind = Number::Unsigned;
            n.u = *v;
            return n;
        }
    }
    // Too large for a 64-bit integer, or written with a fraction or exponent.
    double f = 0;
    auto [p, ec] = std::from_chars(written.text.data(), written.text.data() + written.text.size(), f);
    // A value such as 1e400 is an error here rather than an infinity passed on to the caller.
    if (ec == std::errc::result_out_of_range || !std::isfinite(f)) {
        return fail(error("number out of range"));
    }
    (void)p;
    n.kind = Number::Float;
    n.f = f;
    return n;
}

// Reads a scalar before naming it, so the message can quote the value and the position lies behind
// it. If the value is itself malformed, that syntax error is returned instead of the type error.
// The cursor moves, so this is for failing only, not for probing a type.
JsonReadError JsonCursor::invalid_type(std::string_view expected) {
    const auto c = peek();
    const std::string tail = ", expected " + std::string(expected);
    if (!c) return peek_error("EOF while parsing a value");
    switch (*c) {
        case 'n':
            if (auto r = parse_ident("null"); !r) return r.error();
            return error("invalid type: null" + tail);
        case 't':
            if (auto r = parse_ident("true"); !r) return r.error();
            return error("invalid type: boolean `true`" + tail);
        case 'f':
            if (auto r = parse_ident("false"); !r) return r.error();
            return error("invalid type: boolean `false`" + tail);
        case '"': {
            auto s = parse_string();
            if (!s) return s.error();
            return error("invalid type: string " + debug_quoted(*s) + tail);
        }
        // Lists and objects are named without being read, so the position stays in front of the
        // bracket: `{"a":[1]}` read for a number reports column 5, where `{"a":12}` read for a
        // string reports column 7.
        case '[': return error("invalid type: sequence" + tail);
        case '{': return error("invalid type: map" + tail);
        default: break;
    }
    if (*c == '-' || is_digit(*c)) {
        auto n = parse_number();
        if (!n) return n.error();
        switch (n->kind) {
            case Number::Unsigned:
                return error("invalid type: integer `" + std::to_string(n->u) + "`" + tail);
            case Number::Signed:
                return error("invalid type: integer `" + std::to_string(n->i) + "`" + tail);
            case Number::Float:
                return error("invalid type: floating point `" + float_text(n->f) + "`" + tail);
        }
    }
    return peek_error("expected value");
}

JsonRead<std::string> JsonCursor::read_string(std::string_view expected) {
    const auto c = peek();
    // An empty optional also differs from the quote, so the end of the text goes to invalid_type
    // too, which reports it as EOF.
    if (c != '"') return fail(invalid_type(expected));
    return parse_string();
}

// Accepts 0 to 4294967295 written as a plain integer. 4294967296 and -1 are an "invalid value",
// and 1.0 is an "invalid type" although its value is whole.
JsonRead<std::uint32_t> JsonCursor::read_u32() {
    const auto c = peek();
    if (!c || !(*c == '-' || is_digit(*c))) return fail(invalid_type("u32"));
    const Number n = FM_TRY(parse_number());
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    switch (n.kind) {
        case Number::Unsigned:
            if (n.u > max) {
                return fail(error("invalid value: integer `" + std::to_string(n.u) + "`, expected u32"));
            }
            return static_cast<std::uint32_t>(n.u);
        case Number::Signed:
            return fail(error("invalid value: integer `" + std::to_string(n.i) + "`, expected u32"));
        case Number::Float:
            return fail(error("invalid type: floating point `" + float_text(n.f) + "`, expected u32"));
    }
    return fail(error("invalid number"));
}

JsonRead<bool> JsonCursor::take_null() {
    // Only the first byte decides: a word that starts with n but is not `null` is an error, not a
    // false.
    if (peek() != 'n') return false;
    FM_TRY_VOID(parse_ident("null"));
    return true;
}

JsonRead<void> JsonCursor::skip_value() {
    // Starts from the records already open, so a skipped value gets no fresh nesting allowance.
    return skip_depth(depth_);
}

// Skipped content is held to the same syntax as content that is used: a bad escape or an
// out-of-range number in an unknown member still fails the whole read. The level travels as a
// parameter, leaving depth_ untouched.
JsonRead<void> JsonCursor::skip_depth(std::size_t depth) {
    const auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing a value"));
    const auto open = [&]() -> JsonRead<void> {
        // The level is checked before the bracket is passed and before any recursion, which is
        // what bounds the stack on deeply nested input.
        FM_TRY_VOID(described(in_.enter(depth + 1)));
        in_.advance();
        return {};
    };
    switch (*c) {
        case 'n': return parse_ident("null");
        case 't': return parse_ident("true");
        case 'f': return parse_ident("false");
        case '"': FM_TRY_VOID(parse_string()); return {};
        case '[': {
            FM_TRY_VOID(open());
            bool first = true;
            while (FM_TRY(seq_has_next(first))) FM_TRY_VOID(skip_depth(depth + 1));
            return seq_end();
        }
        case '{': {
            FM_TRY_VOID(open());
            bool first = true;
            for (;;) {
                auto key = FM_TRY(next_key(first));
                // next_key has already consumed the closing brace, so unlike the list case above
                // nothing is left to step over.
                if (!key) break;
                FM_TRY_VOID(member_colon());
                FM_TRY_VOID(skip_depth(depth + 1));
            }
            return {};
        }
        default: break;
    }
    if (*c == '-' || is_digit(*c)) {
        FM_TRY_VOID(parse_number());
        return {};
    }
    return fail(peek_error("expected value"));
}

JsonRead<void> JsonCursor::begin_struct(std::string_view struct_name) {
    if (peek() != '{') return fail(invalid_type("struct " + std::string(struct_name)));
    FM_TRY_VOID(described(in_.enter(depth_ + 1)));
    in_.advance();
    // Raised only once the brace is accepted; read_struct lowers it again after the closing brace.
    // After an error it stays raised, so the cursor is not meant to be read further.
    ++depth_;
    return {};
}

// `first` belongs to the caller's loop and must start as true for each object; it tells whether a
// comma is due before the key. With `{"a":1,}` the comma is taken, the brace follows, and the
// result is "trailing comma", while `{}` ends without error.
JsonRead<std::optional<std::string>> JsonCursor::next_key(bool& first) {
    auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing an object"));
    if (*c == '}') {
        in_.advance();
        return std::optional<std::string>();
    }
    if (!first) {
        if (*c != ',') return fail(peek_error("expected `,` or `}`"));
        in_.advance();
        c = peek();
    }
    first = false;
    if (!c) return fail(peek_error("EOF while parsing a value"));
    if (*c == '}') return fail(peek_error("trailing comma"));
    if (*c != '"') return fail(peek_error("key must be a string"));
    return std::optional<std::string>(FM_TRY(parse_string()));
}

JsonRead<void> JsonCursor::member_colon() {
    const auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing an object"));
    if (*c != ':') return fail(peek_error("expected `:`"));
    in_.advance();
    return {};
}

JsonRead<bool> JsonCursor::seq_begin(std::string_view) {
    // False leaves the value unread, so read_seq can have invalid_type name what was found
    // instead.
    if (peek() != '[') return false;
    // A list read into a record is no level of its own; the check keeps its elements in bounds.
    FM_TRY_VOID(described(in_.enter(depth_ + 1)));
    in_.advance();
    return true;
}

JsonRead<bool> JsonCursor::seq_has_next(bool& first) {
    auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing a list"));
    // The bracket is left in place for seq_end, whereas next_key consumes its brace; a loop over a
    // list must therefore end with seq_end.
    if (*c == ']') return false;
    if (!first) {
        if (*c != ',') return fail(peek_error("expected `,` or `]`"));
        in_.advance();
        c = peek();
        if (!c) return fail(peek_error("EOF while parsing a value"));
        if (*c == ']') return fail(peek_error("trailing comma"));
    }
    // A comma directly after the opening bracket is not caught here: true is returned and reading
    // the element then fails on it.
    first = false;
    return true;
}

JsonRead<void> JsonCursor::seq_end() {
    // seq_has_next stopped at the closing bracket.
    in_.advance();
    return {};
}

JsonReadError JsonCursor::missing_field(std::string_view name) const {
    // Uses the current position, which is just behind the object's closing brace only if nothing
    // was read since read_struct returned.
    return error("missing field `" + std::string(name) + "`");
}

JsonRead<void> JsonCursor::finish() {
    // peek skips blanks first, so a final line feed is accepted, while a second value or stray
    // text after the first is an error.
    if (peek()) return fail(peek_error("trailing characters"));
    return {};
}

}  // namespace fennimar
