#include "sync/pull_answer.h"

#include <type_traits>

#include "common/json_scan.h"
#include "sync/api.h"

namespace fennimar {
namespace {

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
    explicit Reader(std::string_view text) : in_(text, wire_json_limits(kSyncBodyCap)) {}

    Result<PullAnswer> answer() {
        PullAnswer out;
        FM_TRY_VOID(described(in_.check_size()));
        if (in_.peek() == '{') {
            out.envelope =
                FM_TRY(object(1, [&](std::string_view key, WireJson& obj) -> Result<bool> {
                    if (key != "data" || in_.peek() != '{') return false;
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
        if (!in_.at_end()) return fail(error(JsonFault::TrailingText));
        return out;
    }

  private:
    template <class T>
    Result<T> described(JsonScan<T> r) const {
        if (!r) return fail(wire_json_error_text(r.error(), in_.text()));
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*r);
        }
    }

    std::string error(JsonFault fault) const { return wire_json_error_text(JsonScanError{fault, in_.pos()}, in_.text()); }

    Result<std::string> string() { return described(in_.string()); }

    // Members of an object at `depth`; `special(key, obj)` may read a member's value itself and
    // answer true, else the value is read here and stored.
    template <class Special>
    Result<WireJson> object(std::size_t depth, Special special) {
        WireJson obj = WireJson::object();
        FM_TRY_VOID(members(depth, [&](std::string key) -> Result<void> {
            if (!FM_TRY(special(key, obj)))
                obj.get_ref<WireJson::object_t&>().insert_or_assign(std::move(key), FM_TRY(value(depth)));
            return {};
        }));
        return obj;
    }

    // The members of the object at the cursor, at `depth`: `member(name)` reads each value.
    template <class Member>
    Result<void> members(std::size_t depth, Member member) {
        return items(depth, '}', JsonFault::ObjectEndExpected, [&]() -> Result<void> {
            std::string name = FM_TRY(described(json_member_name(in_)));
            return member(std::move(name));
        });
    }

    // Elements of an array at `depth`, each read by `element()`.
    template <class Element>
    Result<void> array(std::size_t depth, Element element) {
        return items(depth, ']', JsonFault::ArrayEndExpected, element);
    }

    // The container at the cursor, its items read by `item()`, whose own error text stands.
    template <class Item>
    Result<void> items(std::size_t depth, char close, JsonFault otherwise, Item item) {
        std::optional<std::string> failed;
        auto read = json_items(in_, depth, close, otherwise, [&]() -> JsonScan<void> {
            if (auto r = item(); !r) {
                failed = std::move(r.error());
                return fail(JsonScanError{});
            }
            return {};
        });
        if (failed) return fail(std::move(*failed));
        return described(std::move(read));
    }

    // Any value, inside `depth` open levels.
    Result<WireJson> value(std::size_t depth) { return described(json_value_read<WireJson>(in_, depth)); }

    // The records array at `depth`, read the way remote_records_from_value reads a value: the
    // first bad record is the answer, and the rest of the text is still read as JSON.
    Result<void> records(std::size_t depth, std::optional<Result<std::vector<RemoteRecord>>>& out) {
        if (in_.peek() != '[') {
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
        if (in_.peek() == '"') {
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
        if (in_.peek() != '{') {
            auto read = remote_record_from_value(FM_TRY(value(depth - 1)));
            if (read)
                r = std::move(*read);
            else
                bad = std::move(read.error());
            return {};
        }
        Field<std::string> id, kind, updated_at;
        Field<bool> deleted;
        FM_TRY_VOID(members(depth, [&](const std::string& name) -> Result<void> {
            const std::string_view key = name;
            if (key == "id") return text_field(id, depth);
            if (key == "kind") return text_field(kind, depth);
            if (key == "updated_at") return text_field(updated_at, depth);
            if (key == "deleted") {
                deleted.present = true;
                WireJson v = FM_TRY(value(depth));
                if (v.is_boolean()) {
                    deleted.value = v.get<bool>();
                    deleted.wrong.reset();
                } else {
                    deleted.wrong = wire_invalid_type(v, "a boolean");
                }
                return {};
            }
            WireJson v = FM_TRY(value(depth));
            if (key == "payload") {
                r.payload.reset();
                if (!v.is_null()) r.payload = std::move(v);
            }
            return {};
        }));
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

    JsonScanner in_;
};

}  // namespace

Result<PullAnswer> pull_answer_read(std::string_view text) {
    return Reader(text).answer();
}

}  // namespace fennimar
