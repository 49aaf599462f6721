#include "sync/pull_answer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/utf8.h"

namespace fennimar {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A record's member as it came: the value when it had the type asked for, else the reading
// error its type gives.
template <class T>
struct Field {
    bool present = false;
    T value{};
    std::optional<std::string> wrong;
};

// One pass over the text. Every level of arrays and objects is one call deeper, at most
// kWireDepthLimit of them.
class Reader {
  public:
    explicit Reader(std::string_view text) : s_(text) {}

    Result<PullAnswer> answer() {
        PullAnswer out;
        if (peek() == '{') {
            out.envelope =
                FM_TRY(object(1, [&](std::string_view key, WireJson& obj) -> Result<bool> {
                    if (key != "data" || peek() != '{') return false;
                    out.records.reset();  // the last data object counts
                    obj["data"] =
                        FM_TRY(object(2, [&](std::string_view k, WireJson&) -> Result<bool> {
                            if (k != "records") return false;
                            FM_TRY_VOID(records(3, out.records));
                            return true;
                        }));
                    return true;
                }));
        } else {
            out.envelope = FM_TRY(value(0));
        }
        skip_blanks();
        if (i_ != s_.size()) return fail(error("trailing characters after the value"));
        return out;
    }

  private:
    std::string error(std::string_view what) const {
        return std::string(what) + " at byte " + std::to_string(i_);
    }

    void skip_blanks() {
        while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
    }

    // The next byte after blanks, or NUL at the end.
    char peek() {
        skip_blanks();
        return i_ < s_.size() ? s_[i_] : '\0';
    }

    Result<void> expect(char c) {
        if (peek() != c) return fail(error(std::string("expected '") + c + "'"));
        ++i_;
        return {};
    }

    Result<void> enter(std::size_t depth) {
        if (depth > kWireDepthLimit)
            return fail(error("nested deeper than " + std::to_string(kWireDepthLimit) + " levels"));
        return {};
    }

    // Members of an object at `depth`; `special(key, obj)` may read a member's value itself and
    // answer true, else the value is read here and stored.
    template <class Special>
    Result<WireJson> object(std::size_t depth, Special special) {
        FM_TRY_VOID(enter(depth));
        FM_TRY_VOID(expect('{'));
        WireJson obj = WireJson::object();
        if (peek() == '}') {
            ++i_;
            return obj;
        }
        for (;;) {
            if (peek() != '"') return fail(error("expected a member name"));
            std::string key = FM_TRY(string());
            FM_TRY_VOID(expect(':'));
            if (!FM_TRY(special(key, obj)))
                obj.get_ref<WireJson::object_t&>().insert_or_assign(std::move(key),
                                                                    FM_TRY(value(depth)));
            if (peek() == ',') {
                ++i_;
                continue;
            }
            FM_TRY_VOID(expect('}'));
            return obj;
        }
    }

    // Elements of an array at `depth`, each read by `element()`.
    template <class Element>
    Result<void> array(std::size_t depth, Element element) {
        FM_TRY_VOID(enter(depth));
        FM_TRY_VOID(expect('['));
        if (peek() == ']') {
            ++i_;
            return {};
        }
        for (;;) {
            FM_TRY_VOID(element());
            if (peek() == ',') {
                ++i_;
                continue;
            }
            return expect(']');
        }
    }

    // Any value, inside `depth` open levels.
    Result<WireJson> value(std::size_t depth) {
        switch (peek()) {
            case '{':
                return object(depth + 1,
                              [](std::string_view, WireJson&) -> Result<bool> { return false; });
            case '[': {
                WireJson arr = WireJson::array();
                FM_TRY_VOID(array(depth + 1, [&]() -> Result<void> {
                    arr.push_back(FM_TRY(value(depth + 1)));
                    return {};
                }));
                return arr;
            }
            case '"':
                return WireJson(FM_TRY(string()));
            case 't':
                FM_TRY_VOID(word("true"));
                return WireJson(true);
            case 'f':
                FM_TRY_VOID(word("false"));
                return WireJson(false);
            case 'n':
                FM_TRY_VOID(word("null"));
                return WireJson(nullptr);
            default:
                return number();
        }
    }

    Result<void> word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return fail(error("invalid literal"));
        i_ += w.size();
        return {};
    }

    Result<WireJson> number() {
        const std::size_t start = i_;
        auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ - from;
        };
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0') {
            ++i_;
        } else if (digits() == 0) {
            return fail(error("expected a value"));
        }
        bool integer = true;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            integer = false;
            if (digits() == 0) return fail(error("expected digits after '.'"));
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            integer = false;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (digits() == 0) return fail(error("expected digits in the exponent"));
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + i_;
        // As a JSON value reads it: a whole number that fits 64 bits stays whole.
        if (integer) {
            std::int64_t v = 0;
            if (auto [p, ec] = std::from_chars(first, last, v); ec == std::errc() && p == last)
                return WireJson(v);
            std::uint64_t u = 0;
            if (auto [p, ec] = std::from_chars(first, last, u); ec == std::errc() && p == last)
                return WireJson(u);
        }
        double d = 0;
        auto [p, ec] = std::from_chars(first, last, d);
        if (p != last || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return fail(error("invalid number"));
        // As a JSON value reads it: too small is (nearly) zero, too large is refused.
        if (ec == std::errc::result_out_of_range)
            d = std::strtod(std::string(first, last).c_str(), nullptr);
        if (!std::isfinite(d)) return fail(error("number out of range"));
        return WireJson(d);
    }

    Result<std::string> string() {
        ++i_;  // the opening quotation mark
        std::string out;
        for (;;) {
            const std::size_t run = i_;
            unsigned char high = 0;  // a byte above ASCII in the run
            while (i_ < s_.size()) {
                const auto c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                high |= c;
                ++i_;
            }
            const std::string_view plain = s_.substr(run, i_ - run);
            if ((high & 0x80) && !utf8_valid(plain))
                return fail(error("invalid UTF-8 in a string"));
            out += plain;
            if (i_ >= s_.size()) return fail(error("unterminated string"));
            const char c = s_[i_++];
            if (c == '"') return out;
            if (c != '\\') return fail(error("control character in a string"));
            if (i_ >= s_.size()) return fail(error("unterminated string"));
            switch (s_[i_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t cp = FM_TRY(hex4());
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("unpaired surrogate"));
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") return fail(error("unpaired surrogate"));
                        i_ += 2;
                        const std::uint32_t low = FM_TRY(hex4());
                        if (low < 0xDC00 || low > 0xDFFF) return fail(error("unpaired surrogate"));
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    utf8_append(out, static_cast<char32_t>(cp));
                    break;
                }
                default:
                    return fail(error("invalid escape"));
            }
        }
    }

    Result<std::uint32_t> hex4() {
        if (i_ + 4 > s_.size()) return fail(error("invalid \\u escape"));
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex_value(s_[i_++]);
            if (h < 0) return fail(error("invalid \\u escape"));
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        return v;
    }

    // The records array at `depth`, read the way remote_records_from_value reads a value: the
    // first bad record is the answer, and the rest of the text is still read as JSON.
    Result<void> records(std::size_t depth, std::optional<Result<std::vector<RemoteRecord>>>& out) {
        if (peek() != '[') {
            const WireJson v = FM_TRY(value(depth - 1));
            out.emplace(fail(wire_invalid_type(v, "a sequence")));
            return {};
        }
        std::vector<RemoteRecord> read;
        std::optional<std::string> bad;
        FM_TRY_VOID(array(depth, [&]() -> Result<void> {
            if (bad) {
                (void)FM_TRY(value(depth));
                return {};
            }
            RemoteRecord r;
            FM_TRY_VOID(record(depth + 1, r, bad));
            if (!bad) read.push_back(std::move(r));
            return {};
        }));
        if (bad)
            out.emplace(fail(std::move(*bad)));
        else
            out.emplace(std::move(read));
        return {};
    }

    Result<void> text_field(Field<std::string>& f, std::size_t depth) {
        f.present = true;
        if (peek() == '"') {
            f.value = FM_TRY(string());
            f.wrong.reset();
            return {};
        }
        f.wrong = wire_invalid_type(FM_TRY(value(depth)), "a string");
        return {};
    }

    // One element of the records array, at `depth`, into `r`, or its reading error into `bad`.
    // An object is read member by member as a parsed value would hold it: the last of a
    // repeated member counts, and type errors are found in the order of the member names.
    Result<void> record(std::size_t depth, RemoteRecord& r, std::optional<std::string>& bad) {
        if (peek() != '{') {
            auto read = remote_record_from_value(FM_TRY(value(depth - 1)));
            if (read)
                r = std::move(*read);
            else
                bad = std::move(read.error());
            return {};
        }
        FM_TRY_VOID(enter(depth));
        FM_TRY_VOID(expect('{'));
        Field<std::string> id, kind, updated_at;
        Field<bool> deleted;
        if (peek() == '}') {
            ++i_;
        } else {
            for (;;) {
                if (peek() != '"') return fail(error("expected a member name"));
                const std::string name = FM_TRY(string());
                const std::string_view key = name;
                FM_TRY_VOID(expect(':'));
                if (key == "id") {
                    FM_TRY_VOID(text_field(id, depth));
                } else if (key == "kind") {
                    FM_TRY_VOID(text_field(kind, depth));
                } else if (key == "updated_at") {
                    FM_TRY_VOID(text_field(updated_at, depth));
                } else if (key == "deleted") {
                    deleted.present = true;
                    WireJson v = FM_TRY(value(depth));
                    if (v.is_boolean()) {
                        deleted.value = v.get<bool>();
                        deleted.wrong.reset();
                    } else {
                        deleted.wrong = wire_invalid_type(v, "a boolean");
                    }
                } else if (key == "payload") {
                    WireJson v = FM_TRY(value(depth));
                    r.payload.reset();
                    if (!v.is_null()) r.payload = std::move(v);
                } else {
                    (void)FM_TRY(value(depth));
                }
                if (peek() == ',') {
                    ++i_;
                    continue;
                }
                FM_TRY_VOID(expect('}'));
                break;
            }
        }
        for (const auto* wrong : {&deleted.wrong, &id.wrong, &kind.wrong, &updated_at.wrong}) {
            if (*wrong) {
                bad = **wrong;
                return {};
            }
        }
        if (!id.present)
            bad = "missing field `id`";
        else if (!kind.present)
            bad = "missing field `kind`";
        else if (!updated_at.present)
            bad = "missing field `updated_at`";
        r.id = std::move(id.value);
        r.kind = std::move(kind.value);
        r.updated_at = std::move(updated_at.value);
        r.deleted = deleted.value;
        return {};
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

Result<PullAnswer> pull_answer_read(std::string_view text) {
    return Reader(text).answer();
}

}  // namespace fennimar
