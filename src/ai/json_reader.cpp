#include "ai/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/float_text.h"
#include "common/utf8.h"

namespace fennimar {
namespace {

// Deeper nesting is refused rather than recursed into.
constexpr int kDepthLimit = 128;

bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A text as the messages quote it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string json_quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xF];
                    out += "}";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string JsonReadError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonReadError JsonCursor::error_at(std::size_t index, std::string message) const {
    const std::string_view before = text_.substr(0, index);
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    JsonReadError e;
    e.message = std::move(message);
    e.line = 1;
    for (std::size_t i = 0; i < line_start; ++i) {
        if (text_[i] == '\n') ++e.line;
    }
    e.column = index - line_start;
    return e;
}

JsonReadError JsonCursor::error(std::string message) const {
    return error_at(index_, std::move(message));
}

JsonReadError JsonCursor::peek_error(std::string message) const {
    return error_at(std::min(text_.size(), index_ + 1), std::move(message));
}

std::optional<char> JsonCursor::peek() {
    while (index_ < text_.size() && is_blank(text_[index_])) ++index_;
    if (index_ >= text_.size()) return std::nullopt;
    return text_[index_];
}

JsonRead<void> JsonCursor::parse_ident(std::string_view rest) {
    for (char want : rest) {
        if (index_ >= text_.size()) return fail(error("EOF while parsing a value"));
        const char c = text_[index_++];
        if (c != want) return fail(error("expected ident"));
    }
    return {};
}

JsonRead<std::string> JsonCursor::parse_string_body() {
    std::string out;
    for (;;) {
        if (index_ >= text_.size()) return fail(error("EOF while parsing a string"));
        const char c = text_[index_++];
        if (c == '"') return out;
        if (static_cast<unsigned char>(c) < 0x20) {
            return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (index_ >= text_.size()) return fail(error("EOF while parsing a string"));
        const char esc = text_[index_++];
        switch (esc) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto hex4 = [this]() -> JsonRead<std::uint32_t> {
                    std::uint32_t v = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (index_ >= text_.size()) return fail(error("EOF while parsing a string"));
                        const char h = text_[index_++];
                        int d = -1;
                        if (h >= '0' && h <= '9') d = h - '0';
                        if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
                        if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
                        if (d < 0) return fail(error("invalid escape"));
                        v = v * 16 + static_cast<std::uint32_t>(d);
                    }
                    return v;
                };
                std::uint32_t cp = FM_TRY(hex4());
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (index_ + 1 >= text_.size() || text_[index_] != '\\' || text_[index_ + 1] != 'u') {
                        return fail(error("unexpected end of hex escape"));
                    }
                    index_ += 2;
                    const std::uint32_t low = FM_TRY(hex4());
                    if (low < 0xDC00 || low > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                utf8_append(out, cp);
                break;
            }
            default: return fail(error("invalid escape"));
        }
    }
}

JsonRead<JsonCursor::Number> JsonCursor::parse_number() {
    const std::size_t start = index_;
    bool negative = false;
    if (text_[index_] == '-') {
        negative = true;
        ++index_;
    }
    if (index_ >= text_.size()) return fail(error("EOF while parsing a value"));
    if (!is_digit(text_[index_])) return fail(peek_error("invalid number"));
    if (text_[index_] == '0' && index_ + 1 < text_.size() && is_digit(text_[index_ + 1])) {
        ++index_;
        return fail(peek_error("invalid number"));
    }
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    bool is_float = false;
    if (index_ < text_.size() && text_[index_] == '.') {
        is_float = true;
        ++index_;
        if (index_ >= text_.size()) return fail(error("EOF while parsing a value"));
        if (!is_digit(text_[index_])) return fail(peek_error("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    }
    if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
        is_float = true;
        ++index_;
        if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
        if (index_ >= text_.size()) return fail(error("EOF while parsing a value"));
        if (!is_digit(text_[index_])) return fail(peek_error("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    }
    const std::string_view digits = text_.substr(start, index_ - start);
    Number n;
    if (!is_float) {
        if (negative) {
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (ec == std::errc() && p == digits.data() + digits.size()) {
                n.kind = Number::Signed;
                n.i = v;
                return n;
            }
        } else {
            std::uint64_t v = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (ec == std::errc() && p == digits.data() + digits.size()) {
                n.kind = Number::Unsigned;
                n.u = v;
                return n;
            }
        }
    }
    // Too large for a 64-bit integer, or written with a fraction or exponent.
    double f = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), f);
    if (ec == std::errc::result_out_of_range || !std::isfinite(f)) {
        return fail(error("number out of range"));
    }
    (void)p;
    n.kind = Number::Float;
    n.f = f;
    return n;
}

JsonReadError JsonCursor::invalid_type(std::string_view expected) {
    const auto c = peek();
    const std::string tail = ", expected " + std::string(expected);
    if (!c) return peek_error("EOF while parsing a value");
    switch (*c) {
        case 'n':
            ++index_;
            if (auto r = parse_ident("ull"); !r) return r.error();
            return error("invalid type: null" + tail);
        case 't':
            ++index_;
            if (auto r = parse_ident("rue"); !r) return r.error();
            return error("invalid type: boolean `true`" + tail);
        case 'f':
            ++index_;
            if (auto r = parse_ident("alse"); !r) return r.error();
            return error("invalid type: boolean `false`" + tail);
        case '"': {
            ++index_;
            auto s = parse_string_body();
            if (!s) return s.error();
            return error("invalid type: string " + json_quoted(*s) + tail);
        }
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
    if (c != '"') return fail(invalid_type(expected));
    ++index_;
    return parse_string_body();
}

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
    if (peek() != 'n') return false;
    ++index_;
    FM_TRY_VOID(parse_ident("ull"));
    return true;
}

JsonRead<void> JsonCursor::skip_value() {
    return skip_depth(depth_);
}

JsonRead<void> JsonCursor::skip_depth(int depth) {
    const auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing a value"));
    switch (*c) {
        case 'n': ++index_; return parse_ident("ull");
        case 't': ++index_; return parse_ident("rue");
        case 'f': ++index_; return parse_ident("alse");
        case '"': ++index_; FM_TRY_VOID(parse_string_body()); return {};
        case '[': {
            if (depth + 1 > kDepthLimit) return fail(peek_error("recursion limit exceeded"));
            ++index_;
            bool first = true;
            while (FM_TRY(seq_has_next(first))) FM_TRY_VOID(skip_depth(depth + 1));
            return seq_end();
        }
        case '{': {
            if (depth + 1 > kDepthLimit) return fail(peek_error("recursion limit exceeded"));
            ++index_;
            ++depth_;
            bool first = true;
            for (;;) {
                auto key = FM_TRY(next_key(first));
                if (!key) break;
                FM_TRY_VOID(member_colon());
                FM_TRY_VOID(skip_depth(depth + 1));
            }
            --depth_;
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
    if (depth_ + 1 > kDepthLimit) return fail(peek_error("recursion limit exceeded"));
    ++index_;
    ++depth_;
    return {};
}

JsonRead<std::optional<std::string>> JsonCursor::next_key(bool& first) {
    auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing an object"));
    if (*c == '}') {
        ++index_;
        return std::optional<std::string>();
    }
    if (!first) {
        if (*c != ',') return fail(peek_error("expected `,` or `}`"));
        ++index_;
        c = peek();
    }
    first = false;
    if (!c) return fail(peek_error("EOF while parsing a value"));
    if (*c == '}') return fail(peek_error("trailing comma"));
    if (*c != '"') return fail(peek_error("key must be a string"));
    ++index_;
    return std::optional<std::string>(FM_TRY(parse_string_body()));
}

JsonRead<void> JsonCursor::member_colon() {
    const auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing an object"));
    if (*c != ':') return fail(peek_error("expected `:`"));
    ++index_;
    return {};
}

JsonRead<bool> JsonCursor::seq_begin(std::string_view) {
    if (peek() != '[') return false;
    if (depth_ + 1 > kDepthLimit) return fail(peek_error("recursion limit exceeded"));
    ++index_;
    return true;
}

JsonRead<bool> JsonCursor::seq_has_next(bool& first) {
    auto c = peek();
    if (!c) return fail(peek_error("EOF while parsing a list"));
    if (*c == ']') return false;
    if (!first) {
        if (*c != ',') return fail(peek_error("expected `,` or `]`"));
        ++index_;
        c = peek();
        if (!c) return fail(peek_error("EOF while parsing a value"));
        if (*c == ']') return fail(peek_error("trailing comma"));
    }
    first = false;
    return true;
}

JsonRead<void> JsonCursor::seq_end() {
    // seq_has_next stopped at the closing bracket.
    ++index_;
    return {};
}

JsonReadError JsonCursor::missing_field(std::string_view name) const {
    return error("missing field `" + std::string(name) + "`");
}

JsonRead<void> JsonCursor::finish() {
    if (peek()) return fail(peek_error("trailing characters"));
    return {};
}

}  // namespace fennimar
