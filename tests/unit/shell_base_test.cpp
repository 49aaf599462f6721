// The rules every host of the window shell shares, over the recording host: labels of the
// window table, maximising, when moves and resizes are reported, closing, what other
// threads get, and how a page's events wait for it.

#include "platform/shell_base.h"

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/page_bridge.h"
#include "support/recording_shell.h"
#include "support/wait_until.h"

namespace fennimar {
namespace {

using Ops = std::vector<std::string>;
using test::RecordingShell;

// Every window operation, as "answer of the call".
struct Action {
    const char* name;
    std::function<bool(Shell&, std::string_view)> call;
};
const std::vector<Action> kActions = {
    {"show", [](Shell& s, std::string_view l) { return s.show(l); }},
    {"hide", [](Shell& s, std::string_view l) { return s.hide(l); }},
    {"focus", [](Shell& s, std::string_view l) { return s.focus(l); }},
    {"minimize", [](Shell& s, std::string_view l) { return s.minimize(l); }},
    {"unminimize", [](Shell& s, std::string_view l) { return s.unminimize(l); }},
    {"maximize", [](Shell& s, std::string_view l) { return s.maximize(l); }},
    {"unmaximize", [](Shell& s, std::string_view l) { return s.unmaximize(l); }},
    {"toggle_maximize", [](Shell& s, std::string_view l) { return s.toggle_maximize(l); }},
    {"request_close", [](Shell& s, std::string_view l) { return s.request_close(l); }},
    {"start_dragging", [](Shell& s, std::string_view l) { return s.start_dragging(l); }},
    {"set_size", [](Shell& s, std::string_view l) { return s.set_size(l, LogicalSize{300, 200}); }},
    {"set_position", [](Shell& s, std::string_view l) { return s.set_position(l, {10, 20}); }},
    {"set_always_on_top", [](Shell& s, std::string_view l) { return s.set_always_on_top(l, true); }},
    {"set_click_through", [](Shell& s, std::string_view l) { return s.set_click_through(l, true); }},
    {"set_visible_area", [](Shell& s, std::string_view l) { return s.set_visible_area(l, RoundedRect{{18, 12, 52, 40}, 12}); }},
};

// Every window query, as "had an answer".
struct Query {
    const char* name;
    std::function<bool(Shell&, std::string_view)> answered;
};
const std::vector<Query> kQueries = {
    {"is_visible", [](Shell& s, std::string_view l) { return s.is_visible(l).has_value(); }},
    {"is_maximized", [](Shell& s, std::string_view l) { return s.is_maximized(l).has_value(); }},
    {"outer_position", [](Shell& s, std::string_view l) { return s.outer_position(l).has_value(); }},
    {"outer_size", [](Shell& s, std::string_view l) { return s.outer_size(l).has_value(); }},
    {"inner_size", [](Shell& s, std::string_view l) { return s.inner_size(l).has_value(); }},
    {"scale_factor", [](Shell& s, std::string_view l) { return s.scale_factor(l).has_value(); }},
};

TEST(ShellBase, AnUnknownLabelIsRefusedWithoutReachingTheHost) {
    RecordingShell shell;
    for (std::string_view label : {"nope", "", "Main", "main "}) {
        for (const auto& a : kActions) EXPECT_FALSE(a.call(shell, label)) << a.name << " " << label;
        for (const auto& q : kQueries)
            EXPECT_FALSE(q.answered(shell, label)) << q.name << " " << label;
        shell.emit_to(label, "probe", nullptr);
    }
    EXPECT_EQ(shell.pump(), 0u);
    EXPECT_TRUE(shell.ops().empty());
    EXPECT_TRUE(shell.emitted().empty());

    for (const auto& a : kActions) EXPECT_TRUE(a.call(shell, "quick-capture")) << a.name;
    for (const auto& q : kQueries) EXPECT_TRUE(q.answered(shell, "quick-capture")) << q.name;
}

TEST(ShellBase, AFailureOfTheHostIsTheAnswer) {
    RecordingShell shell;
    shell.fail("show");
    shell.fail("set_size");
    EXPECT_FALSE(shell.show("main"));
    EXPECT_FALSE(shell.set_size("main", LogicalSize{1, 1}));
    EXPECT_TRUE(shell.focus("main"));
    shell.clear_failures();
    shell.fail("window_state");
    for (const auto& q : kQueries) EXPECT_FALSE(q.answered(shell, "main")) << q.name;
    EXPECT_FALSE(shell.toggle_maximize("main")) << "no state, no toggle";
}

TEST(ShellBase, OnlyAResizableWindowIsMaximised) {
    struct Case {
        const char* label;  // main is resizable, the pin card is not
        std::function<bool(Shell&, std::string_view)> call;
        Ops ops;
        bool maximized_after;
    };
    const Case cases[] = {
        {"main", [](Shell& s, auto l) { return s.maximize(l); }, {"maximize main"}, true},
        {"main", [](Shell& s, auto l) { return s.toggle_maximize(l); }, {"maximize main"}, true},
        {"main",
         [](Shell& s, auto l) { return s.toggle_maximize(l) && s.toggle_maximize(l); },
         {"maximize main", "unmaximize main"},
         false},
        {"main",
         [](Shell& s, auto l) { return s.maximize(l) && s.unmaximize(l); },
         {"maximize main", "unmaximize main"},
         false},
        {"pin", [](Shell& s, auto l) { return s.maximize(l); }, {}, false},
        {"pin", [](Shell& s, auto l) { return s.toggle_maximize(l); }, {}, false},
        {"pin", [](Shell& s, auto l) { return s.unmaximize(l); }, {}, false},
    };
    for (const auto& c : cases) {
        RecordingShell shell;
        EXPECT_TRUE(c.call(shell, c.label)) << c.label << " asking is no failure";
        EXPECT_EQ(shell.ops(), c.ops) << c.label;
        EXPECT_EQ(shell.is_maximized(c.label), c.maximized_after) << c.label;
    }
}

TEST(ShellBase, MovesAndResizesGoOutOnlyWhenTheyChange) {
    struct Report {
        const char* label;
        Point position;
        Size size;
        std::vector<std::string> seen;  // emits and window events, in order
    };
    const Report reports[] = {
        // The first report of a window is a change of both; the page hears first.
        {"main", {10, 20}, {400, 300},
         {"main Moved 10,20", "main window://resized {\"width\":400,\"height\":300}",
          "main Resized 400x300"}},
        {"main", {10, 20}, {400, 300}, {}},
        {"main", {11, 20}, {400, 300}, {"main Moved 11,20"}},
        {"main", {11, 20}, {400, 301},
         {"main window://resized {\"width\":400,\"height\":301}", "main Resized 400x301"}},
        // Each window keeps its own record.
        {"pin", {11, 20}, {400, 301},
         {"pin Moved 11,20", "pin window://resized {\"width\":400,\"height\":301}",
          "pin Resized 400x301"}},
        {"main", {0, 0}, {0, 0},
         {"main Moved 0,0", "main window://resized {\"width\":0,\"height\":0}",
          "main Resized 0x0"}},
    };
    std::vector<std::string> seen;
    RecordingShell* shell = nullptr;
    std::size_t emits_seen = 0;
    auto note_emits = [&] {
        const auto emitted = shell->emitted();
        for (; emits_seen < emitted.size(); ++emits_seen) {
            const auto& e = emitted[emits_seen];
            seen.push_back(e.label + " " + e.event + " " + e.payload.dump());
        }
    };
    ShellHooks hooks;
    hooks.window_event = [&](Shell&, const WindowEvent& e) {
        note_emits();
        if (e.kind == WindowEventKind::Moved)
            seen.push_back(e.label + " Moved " + std::to_string(e.position.x) + "," +
                           std::to_string(e.position.y));
        if (e.kind == WindowEventKind::Resized)
            seen.push_back(e.label + " Resized " + std::to_string(e.size.width) + "x" +
                           std::to_string(e.size.height));
    };
    RecordingShell recording(std::move(hooks));
    shell = &recording;
    for (const auto& r : reports) {
        seen.clear();
        recording.configure(r.label, r.position, r.size);
        note_emits();
        EXPECT_EQ(seen, r.seen) << r.label << " " << r.position.x << "," << r.position.y;
    }
}

TEST(ShellBase, ClosingIsARequestTheHookDecidesAfterTheCaller) {
    std::vector<std::string> closing;
    ShellHooks hooks;
    hooks.window_event = [&closing](Shell&, const WindowEvent& e) {
        if (e.kind == WindowEventKind::CloseRequested) closing.push_back(e.label);
    };
    RecordingShell shell(std::move(hooks));
    EXPECT_TRUE(shell.request_close("pin"));
    EXPECT_TRUE(closing.empty());
    shell.pump();
    EXPECT_EQ(closing, (std::vector<std::string>{"pin"}));

    // Without a hook: closing the main window ends the program, any other window hides.
    RecordingShell bare;
    bare.set_visible("pin", true);
    ASSERT_TRUE(bare.request_close("pin"));
    ASSERT_TRUE(bare.request_close("main"));
    bare.pump();
    EXPECT_EQ(bare.ops(), (Ops{"hide pin"}));
    EXPECT_EQ(bare.exit_status(), 0);
}

TEST(ShellBase, OtherThreadsPostWindowWorkToTheMainThread) {
    RecordingShell shell;
    ASSERT_TRUE(shell.tray_create("icon", {}, "tip", [](const TrayEvent&) {}));
    std::vector<bool> answers;
    std::thread([&] {
        answers.push_back(shell.show("quick-capture"));
        answers.push_back(shell.maximize("pin"));
        answers.push_back(shell.set_position("nope", {1, 1}));
        answers.push_back(shell.tray_set_tooltip("icon", "new"));
        answers.push_back(shell.tray_set_tooltip("other", "x"));
        shell.emit_to("main", "one", 1);
        shell.emit_all("two", 2);
        shell.emit_to("nope", "three", 3);
    }).join();
    // Answered from the open labels; nothing has touched a window yet.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, true, false}));
    EXPECT_TRUE(shell.ops().empty());
    EXPECT_TRUE(shell.emitted().empty());
    EXPECT_EQ(shell.tray_tooltip(), "tip");

    shell.pump();
    EXPECT_EQ(shell.ops(), (Ops{"show quick-capture"}));
    std::vector<std::string> emitted;
    for (const auto& e : shell.emitted()) emitted.push_back(e.label + " " + e.event);
    EXPECT_EQ(emitted,
              (Ops{"main one", "main two", "quick-capture two", "tray-menu two", "pin two"}));
    EXPECT_EQ(shell.tray_tooltip(), "new");
}

TEST(ShellBase, AQueryFromAnotherThreadWaitsForTheMainThreadsAnswer) {
    RecordingShell shell;
    shell.set_visible("pin", true);
    std::atomic<bool> done = false;
    std::optional<bool> pin, unknown;
    std::vector<MonitorInfo> screens;
    std::thread asker([&] {
        pin = shell.is_visible("pin");
        unknown = shell.is_visible("nope");
        screens = shell.monitors();
        done = true;
    });
    // The asker waits for the main thread, so a missed answer ends with the deadline.
    const bool answered = test::wait_until([&] {
        shell.pump();
        return done.load();
    });
    ASSERT_TRUE(answered);
    asker.join();
    EXPECT_EQ(pin, true);
    EXPECT_EQ(unknown, std::nullopt);
    EXPECT_EQ(screens.size(), 1u);
}

// The click-through watcher's way to see the window: a copy the main thread keeps current after
// each operation, read by any thread without waiting for the main thread.
TEST(ShellBase, ASnapshotNeverWaitsForTheMainThread) {
    RecordingShell shell;
    ASSERT_TRUE(shell.show("pin"));
    std::optional<WindowState> pin, unknown;
    std::thread([&] {
        pin = shell.window_snapshot("pin");
        unknown = shell.window_snapshot("nope");
    }).join();  // no pump: the copy answers
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->visible);
    EXPECT_FALSE(unknown);

    // Work posted from another thread shows in the copy once the main thread has done it.
    std::thread([&] { shell.hide("pin"); }).join();
    EXPECT_TRUE(shell.window_snapshot("pin")->visible);
    shell.pump();
    EXPECT_FALSE(shell.window_snapshot("pin")->visible);
}

// A page's events as the host hands them over, against what the page says of itself. Steps:
// "to L E" emit E to window L; "all E" emit E to every window; "burst L N" emit e0..e(N-1) to L;
// "size L" the window system reports a new size of L; "ready L" the page of L has its
// listeners; "loading L" a new document starts in L; "mark" a line in what is seen, to tell
// what came before it from what came after. Seen: deliveries as "L E", and the marks as "--".
TEST(ShellBase, APagesEventsWaitUntilItIsReady) {
    const auto burst_tail = [] {
        Ops out{"--"};
        // Two over the bound: the two oldest are gone, the rest keep their order.
        for (std::size_t k = 2; k < ShellBase::kHeldEventsMax + 2; ++k)
            out.push_back("main e" + std::to_string(k));
        return out;
    }();
    struct Case {
        const char* name;
        Ops steps;
        Ops seen;
    } cases[] = {
        {"held before ready", {"to main a", "all b", "size main"}, {}},
        {"delivered in order at ready",
         {"to main a", "all b", "size main", "to main c", "mark", "ready main", "to main d"},
         {"--", "main a", "main b", "main window://resized", "main c", "main d"}},
        {"ready again delivers nothing twice",
         {"to main a", "ready main", "ready main", "to main b"},
         {"main a", "main b"}},
        {"overflow drops the oldest",
         {"burst main " + std::to_string(ShellBase::kHeldEventsMax + 2), "mark", "ready main"},
         burst_tail},
        {"a new load is held again",
         {"ready main", "to main a", "loading main", "to main b", "all c", "mark", "ready main"},
         {"main a", "--", "main b", "main c"}},
        {"a load before ready keeps what is held",
         {"to main a", "loading main", "mark", "ready main"},
         {"--", "main a"}},
        {"each label waits for its own page",
         {"all a", "ready pin", "to main b", "to pin c", "mark", "ready main", "all d"},
         {"pin a", "pin c", "--", "main a", "main b", "main d", "pin d"}},
        {"an unknown label changes nothing", {"ready nope", "loading nope", "to main a"}, {}},
    };
    for (const auto& c : cases) {
        RecordingShell shell({}, /*pages_ready=*/false);
        Ops seen;
        for (const auto& step : c.steps) {
            std::istringstream in(step);
            std::string verb, label, arg;
            in >> verb >> label >> arg;
            if (verb == "to")
                shell.emit_to(label, arg, nullptr);
            else if (verb == "all")
                shell.emit_all(label, nullptr);
            else if (verb == "burst")
                for (int k = 0; k < std::stoi(arg); ++k)
                    shell.emit_to(label, "e" + std::to_string(k), k);
            else if (verb == "size")
                shell.configure(label, {0, 0}, {800, 600});
            else if (verb == "ready")
                shell.page_ready(label);
            else if (verb == "loading")
                shell.page_loading(label);
            else if (verb == "mark")
                seen.push_back("--");
            else
                FAIL() << step;
            for (const auto& e : shell.take_emitted()) seen.push_back(e.label + " " + e.event);
        }
        EXPECT_EQ(seen, c.seen) << c.name;
    }
}

}  // namespace
}  // namespace fennimar
