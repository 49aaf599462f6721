// Which commands of the set have bodies bound, and that every bound body reads its arguments
// as the table declares them.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "app/command_registration.h"
#include "ipc/invoke.h"
#include "support/command_harness.h"

namespace fennimar {
namespace {

TEST(CommandSet, BoundNamesAgainstTheEightySevenCommands) {
    CommandRegistry r;
    commands_register_all(r);
    std::string missing;
    std::size_t n_missing = 0;
    for (const auto& spec : command_table()) {
        if (r.bound(spec.name)) continue;
        missing += missing.empty() ? "" : ", ";
        missing += spec.name;
        ++n_missing;
    }
    std::cout << r.bound_names().size() << " of " << command_table().size()
              << " commands bound; not yet bound (" << n_missing << "): " << missing << "\n";

    EXPECT_EQ(n_missing, 0u) << missing;
}

// Every command of the table through the real handler: each reaches its own body (none is
// "not found"), and a body that takes an argument with the accessor of another kind fails with
// "command {} failed: ..." instead of running. The payloads stop the asynchronous bodies before
// any network: no such goal or provider, no login, a phone number that is not one.
TEST(CommandSet, EveryCommandReachesItsBodyAndReadsItsArgumentsAsDeclared) {
    test::CommandHarness h;
    for (const auto& spec : command_table()) {
        nlohmann::json payload = nlohmann::json::object();
        for (const auto& a : spec.args()) {
            const std::string key(a.key);
            switch (a.kind) {
                case ArgKind::Text:
                case ArgKind::TextOrNull:
                    // A closed port on loopback: refused at once, never a name lookup.
                    payload[key] = key == "baseUrl" ? "http://127.0.0.1:1/v1" : "x";
                    break;
                case ArgKind::Bool:
                    payload[key] = false;
                    break;
                case ArgKind::TextList:
                case ArgKind::TextListOrNull:
                case ArgKind::I64List:
                    payload[key] = nlohmann::json::array();
                    break;
                case ArgKind::DockSide:
                    payload[key] = "left";
                    break;
                case ArgKind::DragSourceOrNull:
                    payload[key] = "card";
                    break;
                default:
                    payload[key] = 1;
            }
        }
        Answer a = h.call(spec.name, payload.dump());
        if (!a.ok) {
            ASSERT_TRUE(a.value.is_string()) << spec.name;
            EXPECT_NE(a.value.get<std::string>(), "Command " + std::string(spec.name) + " not found");
            EXPECT_EQ(a.value.get<std::string>().rfind(
                          "command " + std::string(spec.name) + " failed", 0),
                      std::string::npos)
                << a.value;
            EXPECT_EQ(a.value.get<std::string>().rfind("invalid args", 0), std::string::npos)
                << a.value;
        }
    }
}

// The harness as later command tests use it for an asynchronous body: the call is pending when
// the handler returns, and call() waits for the answer that comes through the main thread.
TEST(CommandHarness, WaitsForAnAsynchronousAnswer) {
    test::CommandHarness h;
    // The answer comes back through the main-thread queue, which only wait() pumps.
    auto pending = h.send("goal_summarize", R"({"goalId":3})");
    EXPECT_FALSE(pending->answer.has_value());
    ASSERT_TRUE(h.wait(*pending));
    EXPECT_EQ(pending->answer->value, "目标不存在");
    EXPECT_EQ(h.call("goal_summarize", "{}").value,
              "invalid args `goalId` for command `goal_summarize`: command goal_summarize missing "
              "required key goalId");
    EXPECT_EQ(h.call("goal_summarize", "not json").value,
              "invalid args `goalId` for command `goal_summarize`: command goal_summarize expected "
              "a value for key goalId but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace fennimar
