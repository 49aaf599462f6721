// The one-pass reader of sync answers against a JSON value of the same text: the same envelope,
// the same records or the same reading error, and a refusal for text that is not JSON.

#include <gtest/gtest.h>

#include "sync/pull_answer.h"

namespace fennimar {
namespace {

// Both sides of a comparison become one string: a failure turns into "error: " and its text, a
// success into one line per record in order, so a single EXPECT_EQ covers outcome, order and
// content. An empty list gives an empty string, which no failure can equal.
std::string records_text(const Result<std::vector<RemoteRecord>>& r) {
    if (!r) return "error: " + r.error();
    std::string out;
    for (const auto& rec : *r) out += remote_record_to_str(rec) + "\n";
    return out;
}

TEST(SyncPullAnswer, ReadsAsAJsonValueOfTheSameTextWould) {
    const char* texts[] = {
        R"({"ok":true,"data":{"records":[],"next_since":3,"has_more":true}})",
        R"( {"data":{"has_more":false,"records":[{"id":"a","kind":"goal","updated_at":"t"}]},"ok":true} )",
        R"({"ok":true,"data":{"records":[{"id":"a","kind":"todo","updated_at":"t","deleted":true,"seq":[1,{"x":null}],)"
        R"("payload":{"goal":"g","text":"买菜\t\"\\\/\b\f\n\r\u00e9\ud83d\ude00","n":-0,"big":18446744073709551615,)"
        R"("huge":123456789012345678901234567890,"f":1.5e3,"e":-2E-2,"z":0.0,"tiny":1e-400,)"
        R"("arr":[true,false,null,"",[]],"obj":{}}}]}})",
        // The last of a repeated member counts, also one of the wrong type before it.
        R"({"ok":true,"data":{"records":[{"id":1,"id":"b","kind":"x","updated_at":"t","payload":{"k":1},"payload":null}]}})",
        R"({"ok":true,"data":{"records":null},"data":{"records":[{"id":"c","kind":"x","updated_at":"t"}]}})",
        R"({"ok":true,"data":{"records":[{"id":"c","kind":"x","updated_at":"t"}]},"data":{"next_since":1}})",
        // Reading errors, found in the order of the member names.
        R"({"ok":true,"data":{"records":[{"kind":2,"id":1,"updated_at":"t"}]}})",
        R"({"ok":true,"data":{"records":[{"updated_at":3,"deleted":"no","id":"a","kind":"x"}]}})",
        R"({"ok":true,"data":{"records":[{"id":"a","kind":"x","updated_at":"t","deleted":null}]}})",
        R"({"ok":true,"data":{"records":[{"id":"a","kind":"x"},{"id":"b"}]}})",
        R"({"ok":true,"data":{"records":[{"kind":"x","updated_at":"t"}]}})",
        R"({"ok":true,"data":{"records":[{"id":"a","updated_at":"t"}]}})",
        R"({"ok":true,"data":{"records":[{}]}})",
        R"({"ok":true,"data":{"records":[["a","goal",null,"t"],["a","goal",{"p":[1]},"t",true]]}})",
        R"({"ok":true,"data":{"records":[["a"]]}})",
        R"({"ok":true,"data":{"records":[["a","goal",null,"t",true,1]]}})",
        R"({"ok":true,"data":{"records":["text"]}})",
        R"({"ok":true,"data":{"records":[12.5]}})",
        R"({"ok":true,"data":{"records":{"id":"a"}}})",
        R"({"ok":true,"data":{"records":"x"}})",
        R"({"ok":true,"data":{"records":[{"id":"a","kind":"x","updated_at":"t","deleted":null},{"more":[[[]]]}]}})",
        // No records to read.
        R"({"ok":true,"data":{"next_since":9007199254740993,"has_more":true}})",
        R"({"ok":true,"data":[{"records":[]}]})",
        R"({"ok":true,"data":null})",
        R"({"ok":false,"error":{"code":"UNAUTHORIZED","message":"过期"}})",
        R"([1,2,{"records":[]}])",
        R"("just text")",
        R"(-12)",
    };
    // Each text takes two ways: the reader under test, and a full parse from which the records are
    // read and then cut out. What is left of the parsed value must match the envelope.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto read = pull_answer_read(text);
        // A record that cannot be read does not fail the whole answer: its error sits in
        // read->records, so this must hold for the texts with bad records too.
        ASSERT_TRUE(read) << read.error();
        WireJson parsed = WireJson::parse(text);
        // The outer optional tells a missing "records" member from one that was read; the inner
        // Result tells good records from a reading error. "data":null leaves this empty, while
        // "records":"x" puts a Result in it.
        std::optional<Result<std::vector<RemoteRecord>>> expected;
        if (parsed.is_object()) {
            auto data = parsed.find("data");
            // Only an object under "data" counts. With "data":[{"records":[]}] nothing is taken
            // out and the inner member stays in the envelope.
            if (data != parsed.end() && data->is_object()) {
                if (auto it = data->find("records"); it != data->end()) {
                    // The records have to be read before the erase, which ends the life of the
                    // value that the iterator points to.
                    expected.emplace(remote_records_from_value(*it));
                    data->erase(it);
                }
            }
        }
        // For the first text, "data" keeps next_since and has_more here but no longer has
        // "records".
        EXPECT_EQ(wire_dump(read->envelope), wire_dump(parsed));
        // This has to stop the test on a mismatch, because the next line dereferences
        // read->records whenever a value is expected.
        ASSERT_EQ(read->records.has_value(), expected.has_value());
        if (expected) EXPECT_EQ(records_text(*read->records), records_text(*expected));
    }
}

TEST(SyncPullAnswer, TextThatIsNotJsonOrNestsTooDeepIsRefused) {
    // This text is well-formed JSON, as its 100,000 brackets are all closed. It therefore stays
    // out of the list below, where a plain parse must throw as well.
    const std::string deep_record =
        R"({"ok":true,"data":{"records":[{"id":"a","kind":"x","updated_at":"t","payload":)" +
        std::string(100'000, '[') + std::string(100'000, ']') + "}]}}";
    const std::string unclosed = std::string(100'000, '[');
    // The two texts with bytes that are not valid UTF-8 are ordinary literals, since a raw string
    // would keep \xff as four characters.
    const std::string texts[] = {
        "",
        "   ",
        R"({"ok":true,"data":{"records":[}})",
        R"({"ok":true,"data":{"records":[{"id":"a",}]}})",
        R"({"ok":true,"data":{"records":[{"id":"a" "kind":"x"}]}})",
        R"({"ok":true})x",
        R"({"ok":tru})",
        R"({"ok":true,"n":01})",
        R"({"ok":true,"n":1.})",
        R"({"ok":true,"n":.5})",
        R"({"ok":true,"n":1e})",
        R"({"ok":true,"n":+1})",
        R"({"ok":true,"n":-1e400})",
        R"({"ok":true,"s":"line
break"})",
        R"({"ok":true,"s":"\x"})",
        R"({"ok":true,"s":"\ud800"})",
        R"({"ok":true,"s":"\udc00"})",
        R"({"ok":true,"s":"\u12"})",
        "{\"ok\":true,\"s\":\"\xff\"}",
        "{\"ok\":true,\"s\":\"\xc0\xaf\"}",
        R"({"ok":true,"s":"unterminated)",
        // A bad record does not excuse bad text after it.
        R"({"ok":true,"data":{"records":[{"id":1,"kind":"x","updated_at":"t"},{"x":]}})",
        unclosed,
    };
    for (const auto& text : texts) {
        // The unclosed text has 100,000 characters, so the trace shows just the first 80.
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_FALSE(pull_answer_read(text));
        // The plain parser serves as a check on the list itself: a text that it accepts does not
        // belong here.
        EXPECT_THROW(
            {
                const auto parsed = WireJson::parse(text);
                (void)parsed;
            },
            WireJson::exception);
    }
    // JSON, but nested past the limit.
    auto deep = pull_answer_read(deep_record);
    ASSERT_FALSE(deep);
    // The message is checked because a syntax error would be a refusal too; this one has to come
    // from the depth limit.
    EXPECT_NE(deep.error().find("nested deeper than 64 levels"), std::string::npos) << deep.error();
}

}  // namespace
}  // namespace fennimar
