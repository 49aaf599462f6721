/*
 * Reads JSON pieces through one cursor, pos_, that only moves forward. peek() skips blanks, while
 * string(), number() and literal() start exactly at the cursor, so a caller peeks first. A fault
 * is returned with its byte offset and ends the reading; the cursor is not put back. number()
 * checks form only and hands out a view into the scanned text, which the json_int64, json_uint64
 * and json_double conversions read later, so that text must still be alive then.
 */
#include "common/json_scan.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/utf8.h"

namespace fennimar {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

JsonScanError fault_at(JsonFault fault, std::size_t at) {
    return JsonScanError{fault, at};
}

}  // namespace

JsonScan<void> JsonScanner::check_size() const {
    if (text_.size() > limits_.max_bytes) return fail(fault_at(JsonFault::TooLarge, 0));
    return {};
}

std::optional<char> JsonScanner::peek() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    return text_[pos_];
}

// A depth equal to the limit still passes: with max_depth 64, the 64th open container is accepted
// and the 65th refused. Call it before advancing, so that pos_ is still the bracket.
JsonScan<void> JsonScanner::enter(std::size_t depth) const {
    if (depth > limits_.max_depth) return fail(fault_at(JsonFault::TooDeep, pos_));
    return {};
}

// Leaves the cursor alone; the caller steps over the digits. "0041" builds up as 0, 0, 4, then 4 *
// 16 + 1 = 65, the letter A.
JsonScan<char32_t> JsonScanner::hex4(std::size_t at) const {
    if (at + 4 > text_.size()) return fail(fault_at(JsonFault::InvalidHexEscape, at));
    char32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int h = hex_value(text_[at + k]);
        if (h < 0) return fail(fault_at(JsonFault::InvalidHexEscape, at));
        v = v * 16 + static_cast<char32_t>(h);
    }
    return v;
}

// Alternates between copying a run of plain bytes in one piece and decoding the single escape that
// ended it, until the closing quote.
JsonScan<std::string> JsonScanner::string() {
    ++pos_;  // the opening quotation mark
    std::string out;
    for (;;) {
        const std::size_t run = pos_;
        unsigned char high = 0;  // a byte above ASCII in the run
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            high |= c;
            ++pos_;
        }
        const std::string_view plain = text_.substr(run, pos_ - run);
        // Checking each run by itself is enough: a run stops only at an ASCII byte or the end of
        // the text, neither of which can lie inside a valid multi-byte sequence. Pure ASCII runs
        // skip the check.
        if (limits_.utf8 && (high & 0x80) && !utf8_valid(plain)) return fail(fault_at(JsonFault::InvalidUtf8, pos_));
        out += plain;
        if (pos_ >= text_.size()) return fail(fault_at(JsonFault::EndOfText, pos_));
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c != '\\') return fail(fault_at(JsonFault::ControlCharacter, pos_));
        if (++pos_ >= text_.size()) return fail(fault_at(JsonFault::EndOfText, pos_));
        const char esc = text_[pos_];
        if (esc != 'u') {
            // The two strings pair up by index and must stay aligned: n is at 5 in the first, the
            // line feed at 5 in the second.
            constexpr std::string_view kLetters = "\"\\/bfnrt";
            constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
            const std::size_t which = kLetters.find(esc);
            if (which == std::string_view::npos) return fail(fault_at(JsonFault::InvalidEscape, pos_));
            out += kMeanings[which];
            ++pos_;
            continue;
        }
        // The cursor is on the u, so the digits begin one further on, and 5 steps pass the u and
        // all four.
        char32_t cp = FM_TRY(hex4(pos_ + 1));
        pos_ += 5;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(fault_at(JsonFault::LoneLowSurrogate, pos_));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return fail(fault_at(JsonFault::MissingLowSurrogate, pos_));
            const char32_t low = FM_TRY(hex4(pos_ + 2));
            pos_ += 6;
            if (low < 0xDC00 || low > 0xDFFF) return fail(fault_at(JsonFault::InvalidLowSurrogate, pos_));
            // Each half gives 10 bits: D83D and DE00 leave 0x3D and 0x200, so 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8_append(out, cp);
    }
}

JsonScan<JsonNumber> JsonScanner::number() {
    const std::size_t start = pos_;
    // Demands at least one digit, then takes the whole run; the part goes into the fault so that a
    // reader can word it.
    const auto digits = [&](JsonNumberPart part) -> JsonScan<void> {
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail(JsonScanError{JsonFault::DigitExpected, pos_, part});
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return {};
    };
    JsonNumber n;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: for 012 the number is 0 and the cursor stays on the 1, for the
    // caller to refuse.
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
    } else {
        FM_TRY_VOID(digits(JsonNumberPart::Integer));
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        n.integer = false;
        FM_TRY_VOID(digits(JsonNumberPart::Fraction));
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        // Decided by spelling, not value: 1e3 and 1.0 do not count as integers.
        n.integer = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        FM_TRY_VOID(digits(JsonNumberPart::Exponent));
    }
    n.text = text_.substr(start, pos_ - start);
    return n;
}

// Compares only the word itself: after truex the cursor is on the x, which is left to the caller.
JsonScan<void> JsonScanner::literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return fail(fault_at(JsonFault::InvalidLiteral, pos_));
    pos_ += word.size();
    return {};
}

JsonScan<std::string> json_member_name(JsonScanner& in) {
    // At the end of the text peek() gives none, which also differs from the quote, so a cut-off
    // object reports the same fault.
    if (in.peek() != '"') return fail(fault_at(JsonFault::NameExpected, in.pos()));
    std::string name = FM_TRY(in.string());
    if (in.peek() != ':') return fail(fault_at(JsonFault::ColonExpected, in.pos()));
    in.advance();
    return name;
}

namespace {

// None on overflow, or for a minus sign with an unsigned T: 18446744073709551615 fails as int64
// but fits uint64.
template <class T>
std::optional<T> whole(const JsonNumber& n) {
    if (!n.integer) return std::nullopt;
    const char* last = n.text.data() + n.text.size();
    T v = 0;
    if (auto [p, ec] = std::from_chars(n.text.data(), last, v); ec == std::errc() && p == last) return v;
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> json_int64(const JsonNumber& n) {
    return whole<std::int64_t>(n);
}

std::optional<std::uint64_t> json_uint64(const JsonNumber& n) {
    return whole<std::uint64_t>(n);
}

std::optional<double> json_double(const JsonNumber& n) {
    const char* first = n.text.data();
    const char* last = first + n.text.size();
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    // Out of range is let through here because it covers both extremes, which strtod then tells
    // apart; it gets a string copy since the view has no terminating null.
    if (p != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
    // from_chars leaves the value alone when it is out of range: too small reads as strtod reads it.
    if (ec == std::errc::result_out_of_range) d = std::strtod(std::string(first, last).c_str(), nullptr);
    // 1e400 has become infinity by now and is refused, while 1e-400 has become zero and passes.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace fennimar
