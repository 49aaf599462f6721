// The event table against its users: the names the pages listen for and the names the native
// side emits, read from the sources themselves.

#include "runtime/event_table.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/page_bridge.h"
#include "runtime/app_config.h"

namespace fennimar {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> files_under(const fs::path& root, std::initializer_list<std::string_view> exts) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        if (entry.path().string().find("node_modules") != std::string::npos) continue;
        for (auto ext : exts) {
            if (entry.path().extension() == ext) out.push_back(entry.path());
        }
    }
    return out;
}

struct Emit {
    std::string function;  // "emit_all" or "emit_to"
    std::string name;
    bool operator==(const Emit&) const = default;
};

// Emit calls whose event argument is a string literal. Arguments are split at top-level commas,
// so a payload built in place (braces, nested calls) does not disturb the count.
std::vector<Emit> literal_emits(const std::string& text) {
    static const std::regex call(R"(\b(emit_all|emit_to)\s*\()");
    std::vector<Emit> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator();
         ++it) {
        const std::string function = (*it)[1];
        std::vector<std::string> args(1);
        int depth = 0;
        bool quoted = false;
        for (size_t i = static_cast<size_t>(it->position() + it->length()); i < text.size(); ++i) {
            const char c = text[i];
            if (quoted) {
                args.back() += c;
                if (c == '\\' && i + 1 < text.size()) args.back() += text[++i];
                else if (c == '"') quoted = false;
                continue;
            }
            if (c == '"') quoted = true;
            if (c == '(' || c == '{' || c == '[') ++depth;
            if ((c == ')' || c == '}' || c == ']') && depth-- == 0) break;
            if (c == ',' && depth == 0) {
                args.emplace_back();
                continue;
            }
            args.back() += c;
        }
        const size_t at = function == "emit_all" ? 0 : 1;
        if (at >= args.size()) continue;
        static const std::regex literal(R"(^\s*"([^"\\]*)"\s*$)");
        std::smatch m;
        if (std::regex_match(args[at], m, literal)) out.push_back({function, m[1]});
    }
    return out;
}

TEST(EventTable, RowsAreWellFormed) {
    std::set<std::string_view> names;
    std::set<std::string_view> labels;
    for (const auto& w : app_config().windows) labels.insert(w.label);
    for (const auto& e : event_table()) {
        EXPECT_TRUE(names.insert(e.name).second) << "twice: " << e.name;
        EXPECT_FALSE(e.payload.empty()) << e.name;
        if (e.audience == EventAudience::Window) {
            EXPECT_TRUE(labels.contains(e.window)) << e.name << " goes to " << e.window;
        } else {
            EXPECT_TRUE(e.window.empty()) << e.name;
        }
        EXPECT_EQ(event_find(e.name), &e);
    }
    EXPECT_EQ(event_find("data-changed "), nullptr);
    EXPECT_EQ(event_find("Data-changed"), nullptr);
}

TEST(EventTable, EmitScanReadsTheEventArgument) {
    struct Case {
        const char* source;
        std::vector<Emit> found;
    };
    const Case cases[] = {
        {R"(events.emit_all("data-changed", nullptr);)", {{"emit_all", "data-changed"}}},
        {R"(shell.emit_to(kMain, "main-shown", nullptr);)", {{"emit_to", "main-shown"}}},
        {R"(shell->emit_to("pin", "pin-shown", {{"a", f(1, 2)}});)", {{"emit_to", "pin-shown"}}},
        {"shell.emit_to(\n    kTrayMenu,\n    \"tray-open\",\n    payload);", {{"emit_to", "tray-open"}}},
        {R"(emit_all(kResizedEvent, json(f("x", 2)));)", {}},
        {R"(void emit_to(std::string_view label, std::string_view event, const json& p) override {)", {}},
        {R"(emit_all(event, payload); emit_to(label, "qc-open", 3);)", {{"emit_to", "qc-open"}}},
        {R"x(emit_all("a\"b", f(")")); emit_all("c", 1);)x", {{"emit_all", "c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(literal_emits(c.source), c.found) << c.source;
}

TEST(EventTable, EverySourceEmitIsListedForItsAudience) {
    const fs::path src = fs::path(FENNIMAR_SOURCE_DIR) / "src";
    for (const auto& file : files_under(src, {".cpp", ".h"})) {
        for (const auto& emit : literal_emits(read_text(file))) {
            const EventSpec* spec = event_find(emit.name);
            ASSERT_NE(spec, nullptr) << file << ": " << emit.name << " is not in the event table";
            // A broadcast goes to every window; a row for one window is sent to it alone.
            EXPECT_EQ(emit.function == "emit_all", spec->audience == EventAudience::Every)
                << file << ": " << emit.function << " of " << emit.name;
        }
    }
    const EventSpec* resized = event_find(kResizedEvent);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->audience, EventAudience::Own);
}

TEST(EventTable, EveryEventThePagesListenForIsListed) {
    static const std::regex listen_call(R"(\blisten\(\s*(["'])([^"']+)\1)");
    const fs::path ui = fs::path(FENNIMAR_SOURCE_DIR) / "ui";
    std::set<std::string> heard;
    for (const auto& file : files_under(ui, {".js"})) {
        const std::string text = read_text(file);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), listen_call);
             it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[2];
            heard.insert(name);
            EXPECT_NE(event_find(name), nullptr) << file << ": " << name << " is not in the event table";
        }
    }
    EXPECT_FALSE(heard.empty()) << "no listen(\"...\") call found under " << ui;
}

}  // namespace
}  // namespace fennimar
