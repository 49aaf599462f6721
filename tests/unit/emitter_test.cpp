// The emitter as tasks use it: events reach the main thread, in the order they were sent and
// with their payload's members in the order they were written, up to the text a page receives.

#include "runtime/emitter.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/page_bridge.h"
#include "support/recording_emitter.h"

namespace fennimar {
namespace {

template <class E, class P>
concept can_emit_all = requires(E& e, const P& p) { e.emit_all("x", p); };
template <class E, class P>
concept can_emit_to = requires(E& e, const P& p) { e.emit_to("main", "x", p); };

// A payload whose keys sort the other way round.
Json chunk() {
    return Json{{"req_id", 7}, {"message", "第一段</script>"}};
}

TEST(Emitter, PayloadMembersKeepTheirOrderUpToThePage) {
    test::RecordingEmitter sink;
    MainQueue main;
    MainThreadEmitter emitter(sink, main);
    MainThreadMark mark;
    emitter.emit_to("main", "ai-chunk", chunk());
    emitter.emit_all("ai-done", Json{{"req_id", 7}, {"ok", true}, {"error", nullptr}});

    auto sent = sink.recorded();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(json_dump(sent[0].payload), R"({"req_id":7,"message":"第一段</script>"})");
    EXPECT_EQ(json_dump(sent[1].payload), R"({"req_id":7,"ok":true,"error":null})");
    // What the desktop host puts into the page's script.
    EXPECT_EQ(json_for_script(sent[0].payload),
              R"({"req_id":7,"message":"\u7b2c\u4e00\u6bb5\u003c/script>"})");

    // A payload already sorted by nlohmann::json cannot be handed in.
    static_assert(can_emit_all<Emitter, Json> && can_emit_to<Emitter, Json>);
    static_assert(!can_emit_all<Emitter, nlohmann::json> && !can_emit_to<Emitter, nlohmann::json>);
}

TEST(Emitter, EmitsFromOtherThreadsArriveOnTheMainThreadInOrder) {
    test::RecordingEmitter sink;
    MainQueue main;
    MainThreadEmitter emitter(sink, main);
    MainThreadMark mark;

    // On the main thread an event goes out at once.
    emitter.emit_all("data-changed", nullptr);
    EXPECT_EQ(main.pump(), 0u);
    ASSERT_EQ(sink.recorded().size(), 1u);
    sink.clear();

    // A task's events wait for the main thread, behind what it posted before them.
    std::size_t seen_by_answer = 0;
    std::thread task([&] {
        emitter.emit_to("main", "ai-chunk", chunk());
        main.post([&] { seen_by_answer = sink.recorded().size(); });
        emitter.emit_all("data-changed", nullptr);
    });
    task.join();
    EXPECT_TRUE(sink.recorded().empty()) << "delivered off the main thread";
    EXPECT_EQ(main.pump(), 3u);

    auto sent = sink.recorded();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(seen_by_answer, 1u);
    EXPECT_EQ(sent[0].target, "main");
    EXPECT_EQ(sent[0].event, "ai-chunk");
    EXPECT_EQ(json_dump(sent[0].payload), R"({"req_id":7,"message":"第一段</script>"})");
    EXPECT_EQ(sent[1].target, "*");
    for (const auto& e : sent) EXPECT_EQ(e.thread, std::this_thread::get_id()) << e.event;
}

}  // namespace
}  // namespace fennimar
