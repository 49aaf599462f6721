// A page's call as both hosts hand it over: the message text, through the bridge, into the
// program's own command surface over a real database.

#include "platform/page_bridge.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/app_config.h"
#include "support/command_harness.h"
#include "support/recording_shell.h"

namespace fennimar {
namespace {

struct Answered {
    bool ok = false;
    Json value;
};

class PageBridge : public ::testing::Test {
  protected:
    PageBridge() {
        hooks.invoke = [this](PageCall call, Reply reply) {
            ++reached;
            invoke(h.app(), h.registry(),
                   InvokeRequest{std::move(call.label), call.command, Payload{std::move(call.args)},
                                 Responder(call.command, [reply = std::move(reply)](Answer a) {
                                     reply(a.ok, std::move(a.value));
                                 })});
        };
    }

    Answered send(const std::string& text) {
        std::optional<Answered> got;
        int replies = 0;
        page_call_dispatch(shell, app_config(), hooks, "main", text, [&](bool ok, Json value) {
            ++replies;
            got = Answered{ok, std::move(value)};
        });
        h.main().pump();
        EXPECT_EQ(replies, 1);
        return got.value_or(Answered{});
    }

    test::CommandHarness h;
    test::RecordingShell shell;
    ShellHooks hooks;
    int reached = 0;
};

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// {"cmd":"sidebar_state","args":{"x":[[...]]}}: `levels` of nesting in all.
std::string nested_call(std::size_t levels) {
    const std::size_t arrays = levels - 2;
    return R"({"cmd":"sidebar_state","args":{"x":)" + repeat("[", arrays) + repeat("]", arrays) +
           "}}";
}

TEST_F(PageBridge, DeeplyNestedCallsAreRefusedBeforeTheyAreParsed) {
    const std::string refusal = "call nested deeper than 64 levels";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        // 400 KB: enough to overflow the stack of a recursive copy.
        {"arrays in the arguments", nested_call(200000)},
        {"objects in the arguments",
         R"({"cmd":"sidebar_state","args":)" + repeat(R"({"a":)", 200000) + "1" +
             repeat("}", 200001)},
        {"the message itself", repeat("[", 200000) + repeat("]", 200000)},
        {"unclosed", R"({"cmd":"sidebar_state","args":)" + repeat("[", 200000)},
        {"one level too many", nested_call(65)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answered r = send(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, refusal);
    }
    EXPECT_EQ(reached, 0);

    const Answered deepest = send(nested_call(64));
    EXPECT_TRUE(deepest.ok) << deepest.value;
    EXPECT_EQ(reached, 1);
}

// The door's bound is on the text as it arrives: one byte past it is refused before any of it is
// read, and a call at the bound is read as any other.
TEST_F(PageBridge, CallsPastTheSizeBoundAreRefusedBeforeTheyAreParsed) {
    // {"cmd":"todo_create_batch","args":{"goalId":1,"texts":["a","a",...]}} of `bytes` bytes,
    // give or take the last text.
    const auto batch = [](std::size_t bytes) {
        const std::string head = R"({"cmd":"todo_create_batch","args":{"goalId":1,"texts":[)";
        std::string text = head + "\"";
        text += std::string(bytes - text.size() - 4, 'a');
        return text + "\"]}}";
    };
    const std::string over = batch(kMaxMessageBytes + 1);
    ASSERT_EQ(over.size(), kMaxMessageBytes + 1);
    const Answered refused = send(over);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, kOversizedCallText);
    EXPECT_EQ(reached, 0);

    const Answered at_bound = send(batch(kMaxMessageBytes));
    EXPECT_FALSE(at_bound.ok);
    EXPECT_NE(at_bound.value, kOversizedCallText) << "read and answered by the command";
    EXPECT_EQ(reached, 1);
}

TEST_F(PageBridge, BracketsInsideTextAreNotNesting) {
    // 160 brackets, far past the depth limit, in a title within its length limit.
    const std::string title = repeat("[{", 80) + "\"\\" + repeat("]}", 10);
    const Answered r = send(Json{{"cmd", "goal_create"}, {"args", {{"title", title}}}}.dump());
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value["title"], title);
}

TEST_F(PageBridge, OtherMessagesAnswerAsBefore) {
    EXPECT_EQ(send("not json").value, "malformed call");
    EXPECT_EQ(send("[]").value, "malformed call");
    EXPECT_EQ(send(R"({"cmd":1})").value, "malformed call");
    EXPECT_EQ(send(R"({"cmd":"nothing_such"})").value, "Command nothing_such not found");
    EXPECT_EQ(send(R"({"cmd":"window.show"})").value, "window.show not allowed on window \"main\"");
    const Answered min = send(R"({"cmd":"window.minimize","args":null})");
    EXPECT_TRUE(min.ok);
    EXPECT_EQ(shell.ops(), std::vector<std::string>{"minimize main"});
    EXPECT_TRUE(send(R"({"cmd":"sidebar_state"})").ok);
}

}  // namespace
}  // namespace fennimar
