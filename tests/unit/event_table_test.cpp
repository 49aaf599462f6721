// The event table against its users: the names the pages listen for and the names the native
// side emits, read from the sources themselves.

#include "runtime/event_table.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/page_bridge.h"
#include "runtime/app_config.h"
#include "support/source_scan.h"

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

bool ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The arguments of the call whose "(" is at `open`, split at top-level commas, so a payload
// built in place (braces, nested calls, texts with commas) stays one argument.
std::vector<std::string> call_args(const std::string& text, size_t open) {
    std::vector<std::string> args(1);
    int depth = 0;
    bool quoted = false;
    for (size_t i = open + 1; i < text.size(); ++i) {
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
    return args;
}

// The text of a plain string literal, or none.
std::optional<std::string> literal_text(std::string_view arg) {
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.front()))) arg.remove_prefix(1);
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back()))) arg.remove_suffix(1);
    if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return std::nullopt;
    arg = arg.substr(1, arg.size() - 2);
    if (arg.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
    return std::string(arg);
}

// Emit calls whose event argument is a string literal.
std::vector<Emit> literal_emits(const std::string& text) {
    std::vector<std::pair<size_t, std::string>> calls;
    for (std::string function : {"emit_all", "emit_to"}) {
        for (size_t at = text.find(function); at != std::string::npos; at = text.find(function, at + 1)) {
            if (at > 0 && ident_char(text[at - 1])) continue;
            size_t open = at + function.size();
            while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
            if (open < text.size() && text[open] == '(') calls.emplace_back(at, function);
        }
    }
    std::ranges::sort(calls);
    std::vector<Emit> out;
    for (const auto& [at, function] : calls) {
        const auto args = call_args(text, text.find('(', at));
        const size_t event_at = function == "emit_all" ? 0 : 1;
        if (event_at >= args.size()) continue;
        if (auto name = literal_text(args[event_at])) out.push_back({function, *name});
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
    const fs::path ui = fs::path(FENNIMAR_SOURCE_DIR) / "ui";
    std::set<std::string> heard;
    for (const auto& file : files_under(ui, {".js"})) {
        for (const auto& name : test::quoted_after(read_text(file), "listen", "(")) {
            heard.insert(name);
            EXPECT_NE(event_find(name), nullptr) << file << ": " << name << " is not in the event table";
        }
    }
    EXPECT_FALSE(heard.empty()) << "no listen(\"...\") call found under " << ui;
}

}  // namespace
}  // namespace fennimar
