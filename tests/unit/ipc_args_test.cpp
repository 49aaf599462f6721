// Argument readers: what the pages see when a command refuses its arguments.

#include <gtest/gtest.h>

#include <limits>

#include "ipc/args.h"

namespace fennimar {
namespace {

using json = nlohmann::json;

// Checks how JSON arguments are turned into typed values and what text a page gets when that
// fails. A case finds the command in the table, wraps parsed JSON in a Payload and reads the
// arguments the command declares with arg_read. Refusals go through a helper that stops at the
// first failing argument and builds the full text, so the table's argument order is part of what
// is tested. Accepted values are read one argument at a time and checked by the variant
// alternative they hold. The last test looks at the wording for a found value alone.
struct Refusal {
    const char* command;
    const char* payload;
    const char* text;
};

std::string first_refusal(const CommandSpec& spec, const Payload& payload) {
    for (const auto& arg : spec.args()) {
        auto v = arg_read(payload, spec.name, arg);
        if (!v) return invalid_args_text(arg.key, spec.name, v.error());
    }
    // No argument was refused. The empty text matches no row of the refusal table, so a payload
    // that is accepted by mistake fails its case.
    return "";
}

// Payloads are kept as JSON source because the parser decides the kind of number: 5.0 and 1e3
// arrive as floats and are refused although their values are whole. 9223372036854775808 is one
// above the largest int64 and arrives as an unsigned integer, so it gets the "invalid value" text
// of a range error, not "invalid type". In the same way 4294967296 is one above the largest u32.
TEST(IpcArgs, RefusalsCarryTheExactTexts) {
    const Refusal cases[] = {
        // A fraction, an exponent or a whole number written as a float is no integer.
        {"todo_create", R"({"goalId":7.5,"text":"x"})",
         "invalid args `goalId` for command `todo_create`: invalid type: floating point `7.5`, "
         "expected i64"},
        {"goal_get", R"({"id":5.0})",
         "invalid args `id` for command `goal_get`: invalid type: floating point `5.0`, expected "
         "i64"},
        {"goal_get", R"({"id":1e3})",
         "invalid args `id` for command `goal_get`: invalid type: floating point `1000.0`, "
         "expected i64"},
        {"goal_get", R"({"id":9223372036854775808})",
         "invalid args `id` for command `goal_get`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
        {"goal_get", R"({"id":"7"})",
         "invalid args `id` for command `goal_get`: invalid type: string \"7\", expected i64"},
        {"goal_get", R"({"id":true})",
         "invalid args `id` for command `goal_get`: invalid type: boolean `true`, expected i64"},
        {"goal_get", R"({"id":[1]})",
         "invalid args `id` for command `goal_get`: invalid type: sequence, expected i64"},
        {"goal_get", R"({"id":{"v":1}})",
         "invalid args `id` for command `goal_get`: invalid type: map, expected i64"},
        {"goal_get", R"({"id":"a\"b\\c\nd"})",
         "invalid args `id` for command `goal_get`: invalid type: string \"a\\\"b\\\\c\\nd\", "
         "expected i64"},
        // Unsigned kinds refuse negatives with the range text.
        {"reminder_settings_set",
         R"({"enabled":true,"weekday":-1,"hour":9,"idleDays":1,"dueSoonDays":1,"pausedDays":1})",
         "invalid args `weekday` for command `reminder_settings_set`: invalid value: integer "
         "`-1`, expected u32"},
        {"reminder_settings_set",
         R"({"enabled":true,"weekday":1,"hour":4294967296,"idleDays":1,"dueSoonDays":1,"pausedDays":1})",
         "invalid args `hour` for command `reminder_settings_set`: invalid value: integer "
         "`4294967296`, expected u32"},
        {"report_cancel", R"({"reqId":-1})",
         "invalid args `reqId` for command `report_cancel`: invalid value: integer `-1`, expected "
         "u64"},
        {"report_cancel", R"({"reqId":1.5})",
         "invalid args `reqId` for command `report_cancel`: invalid type: floating point `1.5`, "
         "expected u64"},
        // Null is no text; a required member that is absent names itself twice.
        {"todo_create", R"({"goalId":3,"text":null})",
         "invalid args `text` for command `todo_create`: invalid type: null, expected a string"},
        {"todo_list", R"({})",
         "invalid args `goalId` for command `todo_list`: command todo_list missing required key "
         "goalId"},
        {"todo_create", R"({"goal_id":3,"GoalId":3,"text":"x"})",
         "invalid args `goalId` for command `todo_create`: command todo_create missing required "
         "key goalId"},
        // Only the first bad argument in reading order is reported.
        {"todo_create", R"({"text":5})",
         "invalid args `goalId` for command `todo_create`: command todo_create missing required "
         "key goalId"},
        // A payload that is no object has no members.
        {"todo_create", R"([3,"x"])",
         "invalid args `goalId` for command `todo_create`: command todo_create missing required "
         "key goalId"},
        {"todo_create", R"("goalId")",
         "invalid args `goalId` for command `todo_create`: command todo_create missing required "
         "key goalId"},
        {"todo_create", R"(null)",
         "invalid args `goalId` for command `todo_create`: command todo_create missing required "
         "key goalId"},
        // Lists: the first bad element, with the element kind's text.
        {"todo_create_batch", R"({"goalId":1,"texts":["a",1]})",
         "invalid args `texts` for command `todo_create_batch`: invalid type: integer `1`, "
         "expected a string"},
        {"todo_create_batch", R"({"goalId":1,"texts":"a"})",
         "invalid args `texts` for command `todo_create_batch`: invalid type: string \"a\", "
         "expected a sequence"},
        {"todo_create_batch", R"({"goalId":1,"texts":null})",
         "invalid args `texts` for command `todo_create_batch`: invalid type: null, expected a "
         "sequence"},
        {"pin_set_selection", R"({"ids":[1,2.5,"x"]})",
         "invalid args `ids` for command `pin_set_selection`: invalid type: floating point "
         "`2.5`, expected i64"},
        {"progress_parse", R"({"text":"t","existingTodos":[null]})",
         "invalid args `existingTodos` for command `progress_parse`: invalid type: null, "
         "expected a string"},
        // Booleans are only true and false.
        {"todo_set_status", R"({"id":1,"done":1})",
         "invalid args `done` for command `todo_set_status`: invalid type: integer `1`, expected "
         "a boolean"},
        {"pin_set_peeking", R"({"peeking":"true"})",
         "invalid args `peeking` for command `pin_set_peeking`: invalid type: string \"true\", "
         "expected a boolean"},
        // Variants.
        {"pin_shell_commit_dock", R"({"side":"top","outerHeight":10})",
         "invalid args `side` for command `pin_shell_commit_dock`: unknown variant `top`, "
         "expected `left` or `right`"},
        {"pin_shell_commit_dock", R"({"side":"Left","outerHeight":10})",
         "invalid args `side` for command `pin_shell_commit_dock`: unknown variant `Left`, "
         "expected `left` or `right`"},
        {"pin_shell_commit_dock", R"({"side":null,"outerHeight":10})",
         "invalid args `side` for command `pin_shell_commit_dock`: invalid type: null, expected "
         "string or map"},
        {"pin_begin_drag", R"({"source":"mouse"})",
         "invalid args `source` for command `pin_begin_drag`: unknown variant `mouse`, expected "
         "`card` or `dock`"},
        {"pin_begin_drag", R"({"source":1})",
         "invalid args `source` for command `pin_begin_drag`: invalid type: integer `1`, "
         "expected string or map"},
        // Numbers take any JSON number, nothing else.
        {"tray_menu_show", R"({"width":"300","height":1})",
         "invalid args `width` for command `tray_menu_show`: invalid type: string \"300\", "
         "expected f64"},
        {"pin_resize", R"({"width":1,"height":2,"dockOuterHeight":false})",
         "invalid args `dockOuterHeight` for command `pin_resize`: invalid type: boolean "
         "`false`, expected f64"},
    };
    for (const auto& c : cases) {
        const CommandSpec* spec = command_find(c.command);
        // The spec is dereferenced below, so an unknown command has to end the test here;
        // EXPECT_NE would carry on into a null pointer.
        ASSERT_NE(spec, nullptr) << c.command;
        // A malformed literal makes json::parse throw, which fails the test outright and cannot be
        // mistaken for a refusal.
        Payload payload{json::parse(c.payload)};
        // The payload is printed too, because many rows share one command and the name alone would
        // not identify the row.
        EXPECT_EQ(first_refusal(*spec, payload), c.text) << c.command << " " << c.payload;
    }
}

// The second member marks the payload as bytes. goal_list accepts an empty object, so its status
// may be absent, yet with a bytes payload the same argument is refused and the text names the
// payload form as the reason.
TEST(IpcArgs, BytesPayloadFailsEveryArgumentOptionalOnesToo) {
    Payload bytes{json(), true};
    const CommandSpec* spec = command_find("goal_list");
    EXPECT_EQ(first_refusal(*spec, bytes),
              "invalid args `status` for command `goal_list`: command goal_list expected a value "
              "for key status but the IPC call used a bytes payload");
}

TEST(IpcArgs, AcceptedValues) {
    auto read = [](const char* command, const char* key, const char* payload) {
        const CommandSpec* spec = command_find(command);
        for (const auto& arg : spec->args()) {
            if (arg.key == key) {
                auto v = arg_read(Payload{json::parse(payload)}, spec->name, arg);
                EXPECT_TRUE(v.has_value()) << (v ? "" : v.error());
                return v.value_or(ArgValue{});
            }
        }
        // Reached when the command declares no argument of that name, for example after a key was
        // renamed in the table.
        ADD_FAILURE() << key;
        return ArgValue{};
    };
    // Optional members: absent and null are both none.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(read("goal_create", "parentId", "{}")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        read("goal_create", "parentId", R"({"parentId":null})")));
    // std::get throws if the variant holds another type, so these lines check the chosen type as
    // well as the value.
    EXPECT_EQ(std::get<std::int64_t>(read("goal_create", "parentId", R"({"parentId":-4})")), -4);
    // The lower end of int64, -2^63, must be accepted although its positive counterpart is refused
    // above.
    EXPECT_EQ(std::get<std::int64_t>(read("goal_get", "id", R"({"id":-9223372036854775808})")),
              std::numeric_limits<std::int64_t>::min());
    // 2^64-1 does not fit a signed 64-bit integer, so the reader must keep the unsigned form all
    // the way through.
    EXPECT_EQ(std::get<std::uint64_t>(
                  read("report_cancel", "reqId", R"({"reqId":18446744073709551615})")),
              std::numeric_limits<std::uint64_t>::max());
    // The reader checks the range of the type, not the meaning: a weekday of 4294967295 passes
    // here, so a sensible weekday has to be ensured after decoding.
    EXPECT_EQ(std::get<std::uint32_t>(
                  read("reminder_settings_set", "weekday", R"({"weekday":4294967295})")),
              4294967295u);
    // The conversion goes one way: the integer 300 is accepted as a double, while 5.0 is refused
    // as an integer.
    EXPECT_EQ(std::get<double>(read("pin_dock_surface_ready", "width", R"({"width":300})")), 300.0);
    // An empty text counts as present; null or a missing member would be refused for this
    // argument.
    EXPECT_EQ(std::get<std::string>(read("todo_create", "text", R"({"text":""})")), "");
    EXPECT_TRUE(
        std::get<std::vector<std::string>>(read("todo_create_batch", "texts", R"({"texts":[]})"))
            .empty());
    EXPECT_EQ(std::get<DragSource>(read("pin_begin_drag", "source", R"({"source":"dock"})")),
              DragSource::Dock);
    // The drag source is optional, so null means none. The dock side is required and refuses null
    // with "expected string or map".
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        read("pin_begin_drag", "source", R"({"source":null})")));
    EXPECT_EQ(std::get<DockSide>(read("pin_shell_commit_dock", "side", R"({"side":"right"})")),
              DockSide::Right);
    // Texts are taken as sent, without trimming.
    EXPECT_EQ(std::get<std::string>(read("todo_create", "text", R"({"text":"  x "})")), "  x ");
}

TEST(IpcArgs, FoundValueForms) {
    // The sign of a negative zero survives into the text.
    EXPECT_EQ(found_value_text(json(-0.0)), "floating point `-0.0`");
    EXPECT_EQ(found_value_text(json(0.1)), "floating point `0.1`");
    // Large values are written out in full, without an exponent, and ".0" keeps a whole float
    // distinguishable from an integer.
    EXPECT_EQ(found_value_text(json(1e21)), "floating point `1000000000000000000000.0`");
    EXPECT_EQ(found_value_text(json(std::string("\x01"))), "string \"\\u{1}\"");
    // Characters outside ASCII are copied as they are, without escapes.
    EXPECT_EQ(found_value_text(json("目标")), "string \"目标\"");
}

}  // namespace
}  // namespace fennimar
