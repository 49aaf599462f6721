// Wire records: the pushed JSON form and the strict readers of pulled and parked records.

#include <gtest/gtest.h>

#include "sync/wire_records.h"

namespace fennimar {
namespace {

// Members come out in alphabetical order at both levels, whatever order they were given in: the
// payload built as text, goal, done_at, status, created_at is written with created_at first and
// text last. The control character 0x01 is escaped, while the Chinese text stays as it is. The
// last number of each PushRecord, 7 and 8 here, does not reach the wire.
TEST(SyncWire, PushedRecordsHaveSortedMembersAndNoPayloadWhenDeleted) {
    PushRecord live{"s1", "todo",
                    WireJson{{"text", "买菜\t\"x\"\x01"}, {"goal", "g1"}, {"done_at", nullptr},
                             {"status", "open"}, {"created_at", "2024-01-01T00:00:00Z"}},
                    "2024-01-02T00:00:00Z", false, 7};
    // Without a payload the member is left out altogether, unlike a null inside a payload, such as
    // done_at above, which is written as null.
    PushRecord gone{"s2", "goal", std::nullopt, "2024-01-03T00:00:00Z", true, 8};
    EXPECT_EQ(wire_dump(push_records_to_value({live, gone})),
              R"([{"deleted":false,"id":"s1","kind":"todo","payload":{"created_at":"2024-01-01T00:00:00Z","done_at":null,"goal":"g1","status":"open","text":"买菜\t\"x\"\u0001"},"updated_at":"2024-01-02T00:00:00Z"},)"
              R"({"deleted":true,"id":"s2","kind":"goal","updated_at":"2024-01-03T00:00:00Z"}])");
}

// A record reads from an object, or from an array in the order id, kind, payload, updated_at,
// deleted. Payload and deleted may be missing, yet a null deleted is refused. Kind and payload are
// not checked against each other, and the extra seq is passed over. In an array a missing payload
// is tolerated before the length is judged, so ["a","goal"] fails at updated_at with length 3, not
// 2.
TEST(SyncWire, ReadsPulledRecordsByTheTable) {
    struct Case {
        const char* json;
        const char* error;  // empty: reads
    } cases[] = {
        {R"({"id":"a","kind":"goal","updated_at":"t"})", ""},
        {R"({"id":"a","kind":"goal","updated_at":"t","payload":null,"seq":5})", ""},
        {R"({"id":"a","kind":"x","updated_at":"t","payload":[]})", ""},
        {R"({"id":"a","kind":"goal","updated_at":"t","deleted":null})",
         "invalid type: null, expected a boolean"},
        {R"({"id":1,"kind":"goal","updated_at":"t"})", "invalid type: integer `1`, expected a string"},
        {R"({"kind":"goal","updated_at":"t"})", "missing field `id`"},
        {R"({"id":"a","updated_at":"t"})", "missing field `kind`"},
        {R"({"id":"a","kind":"goal"})", "missing field `updated_at`"},
        {R"(["a","goal",null,"t"])", ""},
        {R"(["a","goal",null,"t",true])", ""},
        {R"(["a"])", "invalid length 1, expected struct RemoteRecord with 5 elements"},
        {R"([])", "invalid length 0, expected struct RemoteRecord with 5 elements"},
        {R"(["a","goal"])", "invalid length 3, expected struct RemoteRecord with 5 elements"},
        {R"(["a","goal",null,"t",true,1])", "invalid length 6, expected fewer elements in array"},
        {R"("text")", "invalid type: string \"text\", expected struct RemoteRecord"},
    };
    for (const auto& c : cases) {
        auto r = remote_record_from_value(WireJson::parse(c.json));
        if (*c.error) {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        } else {
            // The streamed r.error() is evaluated only when the check fails, so it is not called
            // on a record that read.
            EXPECT_TRUE(r) << c.json << ": " << r.error();
        }
    }
    auto arr = remote_record_from_value(WireJson::parse(R"(["a","goal",null,"t"])"));
    EXPECT_FALSE(arr->payload);
    EXPECT_FALSE(arr->deleted);
    auto str_payload = remote_record_from_value(WireJson::parse(R"({"id":"a","kind":"goal","updated_at":"t","payload":"x"})"));
    EXPECT_EQ(*str_payload->payload, WireJson("x"));
}

TEST(SyncWire, AListIsReadWholeOrNotAtAll) {
    auto ok = remote_records_from_value(WireJson::parse(R"([{"id":"a","kind":"goal","updated_at":"t"}])"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 1u);
    // The first record is good and the second has a null deleted: the list fails with that
    // record's own error, and the good one is not handed back.
    auto bad = remote_records_from_value(WireJson::parse(
        R"([{"id":"a","kind":"goal","updated_at":"t"},{"id":"b","kind":"goal","updated_at":"t","deleted":null}])"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid type: null, expected a boolean");
}

// Unlike the pushed form, the stored one keeps the order id, kind, payload, updated_at, deleted
// and writes an absent payload as null, which reads back as absent. White space after the record
// is accepted, other text is not.
TEST(SyncWire, StoredTextRoundTripsAndRefusesRepeatsAndTrailingText) {
    RemoteRecord r{"a", "progress", std::nullopt, "2024-01-01T00:00:00Z", false};
    const std::string text = remote_record_to_str(r);
    EXPECT_EQ(text, R"({"id":"a","kind":"progress","payload":null,"updated_at":"2024-01-01T00:00:00Z","deleted":false})");
    auto back = remote_record_from_str(text + " \n");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->payload);

    auto dup = remote_record_from_str(R"({"id":"a","id":"b","kind":"x","updated_at":"t"})");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), "duplicate field `id`");
    EXPECT_FALSE(remote_record_from_str(R"({"id":"a","kind":"x","updated_at":"t"} x)"));
    // A repeat inside the payload is not a repeated record member.
    EXPECT_TRUE(remote_record_from_str(R"({"id":"a","kind":"x","updated_at":"t","payload":{"k":1,"k":2}})"));
}


// A record {"id":..,"payload":[[...]]} whose payload holds `levels` arrays: the record itself
// is one level more.
std::string nested_record(std::size_t levels) {
    return R"({"id":"a","kind":"todo","updated_at":"2024-01-01T00:00:00Z","payload":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}";
}

// The record counts as one level, so 63 payload arrays make 64 and read, while 64 make 65 and
// fail. The list around a page is not counted against its records. At 100,000 levels a reader that
// recursed once per level could exhaust the stack instead of returning the error.
TEST(SyncWire, NestingPastTheLimitFailsTheRecordWithoutRecursing) {
    const std::string too_deep = "nested deeper than 64 levels";
    struct Case {
        std::size_t payload_levels;
        bool reads;
    } cases[] = {{63, true}, {64, false}, {100'000, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.payload_levels);
        const std::string text = nested_record(k.payload_levels);
        auto stored = remote_record_from_str(text);
        // A pull page read by a reader without a limit of its own.
        auto page = remote_records_from_value(WireJson::parse("[" + text + "]"));
        if (k.reads) {
            ASSERT_TRUE(stored) << stored.error();
            ASSERT_TRUE(page) << page.error();
            // Parked and read back the same.
            EXPECT_EQ(remote_record_to_str(*remote_record_from_str(remote_record_to_str(*stored))),
                      remote_record_to_str(*stored));
        } else {
            ASSERT_FALSE(stored);
            EXPECT_EQ(stored.error(), too_deep);
            ASSERT_FALSE(page);
            EXPECT_EQ(page.error(), too_deep);
        }
    }
}

}  // namespace
}  // namespace fennimar
