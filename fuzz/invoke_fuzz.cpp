// Feeds arbitrary command names and payloads to the invoke handler over a real temporary
// database, and checks what the pages rely on: no crash or sanitizer report, exactly one
// answer per call, an error is always a JSON string, and an unknown name is "Command {} not
// found" with the name as sent.
//
// Input: the first byte picks the form; N is the size of the command table. Below N: a command
// of the table with the rest as JSON text (raw bytes when it is no JSON). N to 2N-1: a command
// of the table with a payload built member by member from the rest (right and wrong kinds, null,
// absent). From 2N: a name of its own up to the first line break, then the payload text.
//
// With FM_FUZZ_SEED_DIR set, one input per command of the table, its payload built member by
// member, is written there before the run.
//
// Asynchronous commands are not run: every one of them reaches a model service or the sync
// server, and a fuzz run sends nothing over the network.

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
#include "support/command_harness.h"

namespace {

using fennimar::ArgKind;
using fennimar::CommandSpec;
using nlohmann::json;

[[noreturn]] void broken(const char* what, std::string_view name) {
    std::fprintf(stderr, "invoke_fuzz: %s (command \"%.*s\")\n", what,
                 static_cast<int>(name.size()), name.data());
    std::abort();
}

class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string_view rest() const {
        return {reinterpret_cast<const char*>(data_ + pos_), size_ - pos_};
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Texts the commands treat specially, so the fuzzer reaches their branches without learning
// UTF-8 or date formats first.
constexpr std::string_view kTexts[] = {
    "",           " ",           "\u3000\t\n",    "读书",       "  写作  ",
    "active",     "paused",      "completed",     "archived",   "all",
    "Active",     "main_window", "quick_capture", "2024-03-05", " 2024-02-30 ",
    "2024-13-01", "\"\\",        "left",          "card",       "dock",
    "x\u0001y",
};

std::string some_text(Bytes& in) {
    const std::uint8_t pick = in.next();
    if (pick < 2 * std::size(kTexts)) return std::string(kTexts[pick % std::size(kTexts)]);
    // A run of printable characters from the input, valid UTF-8 as every page string is.
    std::string s;
    for (std::uint8_t n = in.next() % 24; n > 0; --n) s += static_cast<char>(0x20 + in.next() % 95);
    return s;
}

json some_integer(Bytes& in) {
    switch (in.next() % 8) {
        case 0:
            return 0;
        case 1:
            return -1;
        case 2:
            return INT64_MIN;
        case 3:
            return INT64_MAX;
        case 4:
            return UINT64_MAX;
        case 5:
            return 4294967296ULL;
        default:
            return in.next() % 16;  // small ids: most rows a run creates
    }
}

json good_value(ArgKind kind, Bytes& in) {
    switch (kind) {
        case ArgKind::I64:
        case ArgKind::I64OrNull:
        case ArgKind::U32:
        case ArgKind::U64:
            return some_integer(in);
        case ArgKind::F64:
        case ArgKind::F64OrNull:
            return static_cast<double>(static_cast<std::int8_t>(in.next())) / 4;
        case ArgKind::Bool:
            return (in.next() & 1) != 0;
        case ArgKind::Text:
        case ArgKind::TextOrNull:
        case ArgKind::DockSide:
        case ArgKind::DragSourceOrNull:
            return some_text(in);
        case ArgKind::TextList:
        case ArgKind::TextListOrNull: {
            json a = json::array();
            for (std::uint8_t n = in.next() % 6; n > 0; --n) a.push_back(some_text(in));
            return a;
        }
        case ArgKind::I64List: {
            json a = json::array();
            for (std::uint8_t n = in.next() % 6; n > 0; --n) a.push_back(some_integer(in));
            return a;
        }
    }
    return nullptr;
}

json built_payload(const CommandSpec& spec, Bytes& in) {
    json payload = json::object();
    for (const auto& arg : spec.args()) {
        const std::string key(arg.key);
        switch (in.next() % 12) {
            case 0:
                break;  // absent
            case 1:
                payload[key] = nullptr;
                break;
            case 2:
                payload[key] = 1.5;
                break;
            case 3:
                payload[key] = json::array({1});
                break;
            case 4:
                payload[key] = json::object();
                break;
            case 5:
                payload[key] = "7";
                break;
            default:
                payload[key] = good_value(arg.kind, in);
        }
    }
    return payload;
}

fennimar::test::CommandHarness& harness(bool fresh) {
    static std::optional<fennimar::test::CommandHarness> h;
    // A fresh database now and then keeps the tables small and the run fast.
    if (!h || fresh) {
        h.reset();
        h.emplace();
    }
    return *h;
}

void write_seeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::size_t n = fennimar::command_table().size();
    for (std::size_t i = 0; i < n; ++i) {
        // The built form; 6 picks a value of the right kind for every member.
        std::ofstream(dir / ("seed-" + std::to_string(i)), std::ios::binary)
            << static_cast<char>(n + i) << std::string(8, '\x06');
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One byte names a command in either form: a larger table needs a wider first field.
    if (2 * fennimar::command_table().size() > 256) {
        std::fprintf(stderr, "invoke_fuzz: %zu commands do not fit the first byte twice\n",
                     fennimar::command_table().size());
        std::abort();
    }
    if (const char* dir = std::getenv("FM_FUZZ_SEED_DIR"); dir != nullptr && *dir != '\0') {
        write_seeds(dir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static unsigned runs = 0;
    auto& h = harness(++runs % 500 == 0);

    Bytes in(data, size);
    const std::uint8_t form = in.next();
    const auto table = fennimar::command_table();
    std::string name;
    std::string payload;
    if (form < 2 * table.size()) {
        const CommandSpec& spec = table[form % table.size()];
        name = spec.name;
        payload = form < table.size() ? std::string(in.rest()) : built_payload(spec, in).dump();
    } else {
        std::string_view rest = in.rest();
        const auto cut = rest.find('\n');
        name = rest.substr(0, cut);
        payload = cut == std::string_view::npos ? "" : rest.substr(cut + 1);
    }

    const CommandSpec* spec = fennimar::command_find(name);
    if (spec != nullptr && (spec->route == fennimar::Route::Async || spec->name == "app_quit")) {
        return 0;
    }

    int answers = 0;
    std::optional<fennimar::Answer> answer;
    fennimar::Payload p;
    p.json = json::parse(payload, nullptr, false);
    if (p.json.is_discarded()) {
        p.json = nullptr;
        p.bytes = true;
    }
    fennimar::invoke(h.app(), h.registry(),
                     fennimar::InvokeRequest{"main", name, std::move(p),
                                             fennimar::Responder(name, [&](fennimar::Answer a) {
                                                 ++answers;
                                                 answer = std::move(a);
                                             })});
    h.main().pump();
    if (answers != 1) broken("a synchronous call was not answered exactly once", name);
    if (!answer->ok && !answer->value.is_string()) broken("an error that is no string", name);
    if (spec == nullptr && answer->value != "Command " + name + " not found") {
        broken("an unknown name answered otherwise", name);
    }
    // The answer must be writable for the page.
    (void)fennimar::json_dump(answer->value);
    h.events().clear();
    return 0;
}
