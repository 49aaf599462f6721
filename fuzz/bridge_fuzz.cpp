// Feeds arbitrary message text to the page bridge, as a script in a page can send it to either
// host, and on through the invoke handler over a real temporary database. Checks: no crash or
// sanitizer report (deep nesting included), exactly one answer per message, an error is always
// a JSON string, and the answer is writable for the page.
//
// Asynchronous commands are answered here without running: every one of them reaches a model
// service or the sync server, and a fuzz run sends nothing over the network.
//
// With FM_FUZZ_SEED_DIR set, one well-formed message per command of the table is written there
// before the run, so the fuzzer starts from every command's name and argument keys.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "ipc/args.h"
#include "platform/page_bridge.h"
#include "runtime/app_config.h"
#include "support/command_harness.h"
#include "support/recording_shell.h"

namespace {

using fennimar::ArgKind;
using fennimar::Json;

[[noreturn]] void broken(const char* what, std::string_view text) {
    std::fprintf(stderr, "bridge_fuzz: %s (message of %zu bytes)\n", what, text.size());
    std::abort();
}

Json sample(ArgKind kind) {
    switch (kind) {
        case ArgKind::I64:
        case ArgKind::I64OrNull:
        case ArgKind::U32:
        case ArgKind::U64:
            return 1;
        case ArgKind::F64:
        case ArgKind::F64OrNull:
            return 1.5;
        case ArgKind::Bool:
            return true;
        case ArgKind::DockSide:
            return "left";
        case ArgKind::Text:
        case ArgKind::TextOrNull:
        case ArgKind::DragSourceOrNull:
            return "读书";
        case ArgKind::TextList:
        case ArgKind::TextListOrNull:
            return Json::array({"a", "b"});
        case ArgKind::I64List:
            return Json::array({1, 2});
    }
    return nullptr;
}

void write_seeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto& spec : fennimar::command_table()) {
        Json args = Json::object();
        for (const auto& arg : spec.args()) args[std::string(arg.key)] = sample(arg.kind);
        std::ofstream(dir / ("seed-" + std::to_string(n++)))
            << Json{{"cmd", std::string(spec.name)}, {"args", args}}.dump();
    }
    std::ofstream(dir / "seed-window")
        << R"({"cmd":"window.set_size","args":{"width":300,"height":200}})";
    std::ofstream(dir / "seed-deep") << R"({"cmd":"sidebar_state","args":)"
                                     << std::string(70, '[') << std::string(70, ']') << "}";
}

struct Bridge {
    fennimar::test::CommandHarness h;
    fennimar::test::RecordingShell shell;
    fennimar::ShellHooks hooks;

    Bridge() {
        hooks.invoke = [this](fennimar::PageCall call, fennimar::Reply reply) {
            const fennimar::CommandSpec* spec = fennimar::command_find(call.command);
            if (spec != nullptr &&
                (spec->route == fennimar::Route::Async || spec->name == "app_quit")) {
                return reply(false, Json("not run while fuzzing"));
            }
            fennimar::invoke(
                h.app(), h.registry(),
                fennimar::InvokeRequest{std::move(call.label), call.command,
                                        fennimar::Payload{std::move(call.args)},
                                        fennimar::Responder(call.command,
                                                            [reply](fennimar::Answer a) {
                                                                reply(a.ok, std::move(a.value));
                                                            })});
        };
    }
};

Bridge& bridge(bool fresh) {
    static std::optional<Bridge> b;
    // A fresh database now and then keeps the tables small and the run fast.
    if (!b || fresh) {
        b.reset();
        b.emplace();
    }
    return *b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("FM_FUZZ_SEED_DIR"); dir != nullptr && *dir != '\0') {
        write_seeds(dir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static unsigned runs = 0;
    auto& b = bridge(++runs % 500 == 0);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    int answers = 0;
    std::optional<Json> error;
    fennimar::page_call_dispatch(b.shell, fennimar::app_config(), b.hooks, "main", text,
                                 [&](bool ok, Json value) {
                                     ++answers;
                                     if (!ok) error = value;
                                     // The answer must be writable for the page.
                                     (void)fennimar::page_reply_text(ok, value);
                                 });
    b.h.main().pump();
    b.shell.pump();
    if (answers != 1) broken("a message was not answered exactly once", text);
    if (error && !error->is_string()) broken("an error that is no string", text);
    b.shell.clear_ops();
    (void)b.shell.take_emitted();
    b.h.events().clear();
    return 0;
}
